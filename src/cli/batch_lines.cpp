#include "cli/batch_lines.h"

#include "cli/exception_text.h"
#include "cli/system_reason.h"
#include "cli/translation.h"

namespace cryptbf::cli {

std::string BatchWording::Line(const BatchLine& line) const {
    switch (line.event) {
    case BatchEvent::FolderUnlistable:
        return Format(Tr("{0}: cannot list the folder: {1}"),
                      {line.source, SystemReason(line.error)});
    case BatchEvent::OutputIsSource:
        return Format(Tr("{0}: its output would be the file itself; not written"), {line.source});
    case BatchEvent::OutputIsASource:
        return Format(Tr("{0}: its output {1} is another file of this run; not written"),
                      {line.source, line.output});
    case BatchEvent::OutputOfEarlier:
        return Format(Tr("{0}: {1} is the output of an earlier file of this run; not written"),
                      {line.source, line.output});
    case BatchEvent::NotAFile:
        return Format(Tr("{0}: not a regular file; skipped"), {line.source});
    case BatchEvent::ReservedName:
        return Format(Tr("{0}: a name the system keeps for a device; skipped"), {line.source});
    case BatchEvent::LinkedFolder:
        return Format(Tr("{0}: a link to a folder; not followed"), {line.source});
    case BatchEvent::OutOfMemory:
        return Format(Tr("{0}: out of memory; not written"), {line.source});
    case BatchEvent::Stopped:
        break;
    }
    const std::string reason =
        line.failure != nullptr ? ExceptionText(*line.failure) : std::string{};
    return Format(Tr("{0}: {1}; not written"), {line.source, reason});
}

// Worded as counts after their names, so that no language needs plural forms for them.
std::string TallyLine(const BatchTally& tally) {
    return Format(Tr("{0} written, {1} skipped, {2} failed"),
                  {std::to_string(tally.written), std::to_string(tally.skipped),
                   std::to_string(tally.failed)});
}

} // namespace cryptbf::cli
