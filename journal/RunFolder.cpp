// What a run's folder does the same on every system.
#include "journal/RunFolder.h"

#include <cerrno>

int TRunFolder::AppendRecord(QByteArrayView line) {
    if (WriteAll(records_.Get(), line)) {
        recordBytes_ += line.size();
        return 0;
    }
    const int error = errno;
    if (!CutRecordsBack())
        broken_ = true;
    return error;
}
