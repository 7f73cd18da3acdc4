#include "jobs/WorkBufferSink.h"

void TWorkBufferSink::Done(const TPath &file, const TFileOutcome &outcome) {
    buffer_.Set(
        std::visit(TOverloaded{
                       [](std::monostate) { return TWorkLines{}; },
                       [](const TCutOutcome &cut) { return cut.lines; },
                       [](const TConversionOutcome &conversion) { return conversion.lines; },
                   },
                   outcome.job));
    TForwardingSink::Done(file, outcome);
}
