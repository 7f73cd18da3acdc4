#pragma once

#include "jobs/Run.h"
#include "jobs/WorkBuffer.h"

// The sink of a face that shows the new lines of the file in hand (the
// window's work buffer): each file's lines, as its job left them, are put in
// `buffer` as the file is told, before it is passed on, so that the buffer
// holds those of the last file told, empty for a file its job made none of.
class TWorkBufferSink : public TForwardingSink {
public:
    TWorkBufferSink(TWorkBuffer &buffer, TRunSink &next) : TForwardingSink(next), buffer_(buffer) {}
    void Done(const TPath &file, const TFileOutcome &outcome) override;

private:
    TWorkBuffer &buffer_;
};
