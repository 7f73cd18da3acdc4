#include "jobs/WorkBuffer.h"

#include "textfiles/TextFile.h"

void TWorkBuffer::Clear() {
    text_.truncate(0);
    count_ = 0;
    Changed();
}

void TWorkBuffer::Add(QStringView line) {
    text_.append(line).append(u"\r\n");
    ++count_;
    Changed();
}

void TWorkBuffer::AddAll(const TLineList &lines) {
    if (count_ == 0 && lines.IsCanonical()) {
        text_ = lines.Text();
        count_ = lines.Count();
        Changed();
        return;
    }
    for (qsizetype i = 0; i < lines.Count(); ++i)
        Add(lines[i]);
}

void TWorkBuffer::Set(QString text, qsizetype count) {
    text_ = std::move(text);
    count_ = count;
    Changed();
}
