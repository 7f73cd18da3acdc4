#pragma once

#include "jobs/LinkCut.h"
#include "jobs/Run.h"
#include "jobs/WorkBuffer.h"
#include "jobs/WorkBufferSink.h"
#include "text/CodePage.h"

#include <string>

// The jobs behind the window's buttons, run as the buttons run them but
// without a window: over a work buffer of their own, told to `sink`, each run
// keeping the old bytes in the undo journal the environment names. An error
// that stops a run is raised, as it reaches the window's error box.
class TButtonJobs {
public:
    explicit TButtonJobs(TRunSink &sink) : sink_(buffer_, sink) {}

    // The link removal ("HTML", "PHP", "JS") over `folder` and below.
    TFileList Cut(const TPath &folder, const std::string &extension, CutMode mode);
    // The conversion ("GB->UTF8", "UTF8->GB") of the files in `folder`.
    TFileList Convert(const TPath &folder, const std::string &extension, Encoding target);

    const TWorkBuffer &Buffer() const { return buffer_; }

private:
    TWorkBuffer buffer_;
    TWorkBufferSink sink_; // fills buffer_, as the window's sink fills its own
};
