// A three-way merge of INI texts: the changes that one side (ours) made to a common ancestor
// (base) are carried into the other side (theirs), entry by entry, as the profile functions see
// entries (ini_text.h): two sides that change different keys, or add different keys to one
// section, merge cleanly; one key changed to two values, or changed on one side and removed on
// the other, is a conflict.
//
// The merged text is theirs, byte for byte, except for the lines that ours changed: an entry that
// ours changed takes ours' line (with the line end of the line it replaces), an entry that ours
// removed goes, an entry or a section that ours added goes in after the entry (or section) that
// precedes it in ours. A section that ours removed goes with its header once none of its entries
// is left. Blank lines are theirs'. New lines end as theirs' first line does (CR LF when it has
// none). Names and values are bytes: no code page is assumed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::ini {

struct MergeConflict {
    std::string section; // as a side writes it ("" for the lines before the first section)
    std::string key;     // the entry's name as a side writes it; empty for the section's header
};

struct MergeResult {
    // Without conflicts: the merged text. With them: the merged text with each conflict marked in
    // it the way git marks one, its two versions of the lines between "<<<<<<< ours", "=======" and
    // ">>>>>>> theirs" lines (one of them empty where that side removed the entry).
    std::string text;
    std::vector<MergeConflict> conflicts; // in the order of the merged text

    MergeResult() = default;
    // Overwrites the text, which may be a secret's.
    ~MergeResult();
    MergeResult(MergeResult&&) = default;
    MergeResult& operator=(MergeResult&&) = default;
    MergeResult(const MergeResult&) = delete;
    MergeResult& operator=(const MergeResult&) = delete;
};

MergeResult MergeIniTexts(std::string_view base, std::string_view ours, std::string_view theirs);

// Whether text holds a line that starts a conflict's marking ("<<<<<<< " at the start of a line,
// or the line "<<<<<<<" alone) left by MergeIniTexts or by git.
bool HoldsConflictMarkers(std::string_view text);

} // namespace cryptbf::ini
