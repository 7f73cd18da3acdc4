/*
 * Finishes a page whose front goes over unchanged and whose end is new. CarryFrontOver starts the
 * background reading, PrepareDecided writes front and new end while it goes on, and SettleFront
 * waits for its verdict, then completes the hashes or marks the page as no text.
 */
#include "hash/ContentHash.h"
#include "jobs/RunInFlight.h"

#include <algorithm>

// The old end is copied, as the reading thread may outlast the view. d.keepsOldContent must be set
// before this call.
void CarryFrontOver(TTreeFile &file, qint64 frontBytes, QByteArrayView oldEnd, bool nulIsNoText,
                    TDecision &d) {
    d.frontBytes = frontBytes;
    d.front = std::make_shared<TBackgroundReading>(file.Opened(), frontBytes, oldEnd.toByteArray(),
                                                   nulIsNoText, d.keepsOldContent);
}

bool TRun::SettleFront(Ready &ready) const {
    TDecision &d = ready.decision;
    if (!d.front)
        return true;
    // Taken out of the decision, so the reading object can go when this returns and a second call
    // finds nothing to settle.
    const std::shared_ptr<TBackgroundReading> front = std::move(d.front);
    if (!front->Text()) {
        ready.replacement.reset();
        ready.newHash.clear();
        d.outcome = {};
        d.outcome.kind = TFileOutcome::Kind::NotText;
        d.newBytes.clear();
        d.frontBytes = 0;
        return false;
    }
    if (!front->OldHash().isEmpty())
        d.oldHash = front->OldHash();
    if (front->Hash() && ready.replacement) {
        // A copy, since the shared hash is const: front plus new end gives the new content's hash.
        TContentHash written(*front->Hash());
        written.Add(d.newBytes);
        ready.newHash = written.Result();
    }
    return true;
}

void TRun::PrepareDecided(TTreeFile &file, Ready &ready) const {
    ready.prepareLater = false;
    const TDecision &decision = ready.decision;
    // The front is copied a stretch at a time while it is read (TBackgroundReading).
    constexpr qint64 kStretchBytes = qint64(64) << 20;
    constexpr qint64 kFirstPieceBytes = qint64(1) << 20;
    struct FrontNoText {};
    try {
        std::exception_ptr failed;
        try {
            Prepare(
                file, ready,
                [&](const TContentWriter &write) {
                    if (decision.frontBytes > 0 &&
                        !decision.front->ReadUpTo(std::min(decision.frontBytes, kFirstPieceBytes)))
                        throw FrontNoText{};
                    // A front of 150 MiB is copied as 64, 64 and 22 MiB.
                    for (qint64 at = 0; at < decision.frontBytes;) {
                        const qint64 end = std::min(decision.frontBytes, at + kStretchBytes);
                        if (decision.front->Stopped())
                            throw FrontNoText{};
                        write.CopyFrom(*file.Opened(), at, end - at);
                        at = end;
                    }
                    write(decision.newBytes);
                },
                decision.frontBytes > 0);
        } catch (...) {
            // FrontNoText lands here too and is dropped when SettleFront returns false; if a read
            // error ended the reading, SettleFront throws that instead.
            failed = std::current_exception();
        }
        // What the front holds was found before the page was written: a page
        // that is no text stays so, whatever writing it met.
        if (SettleFront(ready) && failed)
            std::rethrow_exception(failed);
        Describe(file, ready);
    } catch (...) {
        ready.error = std::current_exception();
    }
}
