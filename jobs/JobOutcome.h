#pragma once

#include "jobs/ConversionOutcome.h"
#include "jobs/CutOutcome.h"

#include <variant>

// What a job says of a file beside what every job says: the cuts' and the
// conversions' own outcomes, each defined by its job. None where no job
// said anything (a file refused before it was decided, or no text). The run
// carries it from the job to the sink and looks into it no more than that;
// each face, and the journal, handles every job's part in its own way
// (std::visit with TOverloaded, which fails to build when a job is left out).
using TJobOutcome = std::variant<std::monostate, TCutOutcome, TConversionOutcome>;

template <class... Handlers> struct TOverloaded : Handlers... { using Handlers::operator()...; };
template <class... Handlers> TOverloaded(Handlers...) -> TOverloaded<Handlers...>;
