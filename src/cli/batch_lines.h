// The command line's words for a run of many files: the lines the run itself says of a file, and
// the closing tally.
#pragma once

#include "app/batch_run.h"

#include <string>

namespace cryptbf::cli {

class BatchWording final : public IBatchWording {
public:
    std::string Line(const BatchLine& line) const override;
};

// "N written, N skipped, N failed", in the user's language.
std::string TallyLine(const BatchTally& tally);

} // namespace cryptbf::cli
