// A progress line on standard error for runs of many files, when a person is watching.
#pragma once

#include "app/batch_run.h"

#include <chrono>
#include <ostream>
#include <string>

namespace cryptbf::cli {

// Shown only on a terminal, and only once the run has taken a while: short runs stay quiet.
// The line is erased before each file so that its output lines are not mixed into it.
class TerminalProgress final : public IBatchProgress {
public:
    explicit TerminalProgress(std::ostream& err);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Starting(std::size_t index, std::size_t count, std::string_view source) override;
    void Finished() override;

private:
    void Erase();

    std::ostream& m_err;
    const bool m_enabled;
    const std::chrono::steady_clock::time_point m_started;
    bool m_shown = false;
    std::string m_line;
};

} // namespace cryptbf::cli
