#include "Run.h"

#include "Errors.h"

void TRun::Replace(const TPath &file, QByteArrayView oldBytes, QByteArrayView newBytes,
                   const TFileOutcome &change) {
    if (options_.dryRun)
        return;
    if (keeper_)
        keeper_->Keep(file, oldBytes, newBytes, change);
    ReplaceFileSafely(file, {newBytes});
}

void TRun::Visit(const TPath &file, const std::function<TFileOutcome()> &action) {
    TFileOutcome outcome;
    try {
        outcome = action();
    } catch (const EPlatformError &error) {
        TFileOutcome refused;
        refused.kind = TFileOutcome::Kind::Refused;
        refused.message = error.Message();
        sink_.Done(file, refused);
        if (!options_.keepGoing)
            throw;
        return;
    }
    sink_.Done(file, outcome);
}
