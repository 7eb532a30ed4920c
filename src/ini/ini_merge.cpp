#include "ini/ini_merge.h"

#include "ini/ini_lines.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace cryptbf::ini {
namespace {

using View = std::string_view;

constexpr View OursMarker = "<<<<<<< ours";
constexpr View MiddleMarker = "=======";
constexpr View TheirsMarker = ">>>>>>> theirs";

void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = '\0';
    }
    text.clear();
}

// A line of one of the three texts: views into that text.
struct TextLine {
    View content; // without its line end (and without a byte-order mark)
    View lineEnd; // empty for a last line without one
};

enum class ItemKind { Blank, Entry, Conflict };

struct Item {
    ItemKind kind = ItemKind::Blank;
    std::string key;           // entries: the folded name and which entry of that name it is
    View name;                 // entries: the name as written
    std::optional<View> value; // entries: the value, as the profile functions read it
    TextLine line;
    // Conflicts: each side's line, or none where that side has removed the entry.
    std::optional<TextLine> ours;
    std::optional<TextLine> theirs;
};

struct Section {
    std::string key; // the folded name and which section of that name it is
    View name;
    std::optional<TextLine> header; // none for the lines before the first section
    bool headerConflict = false;    // ours' header in header, theirs' in theirsHeader
    std::optional<TextLine> theirsHeader;
    std::vector<Item> items;

    Item* Find(const std::string& entry) {
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const Item& item) { return item.key == entry; });
        return found == items.end() ? nullptr : &*found;
    }
    const Item* Find(const std::string& entry) const {
        return const_cast<Section*>(this)->Find(entry);
    }
};

// A text as sections of entries. Keys (folded names) may hold a line's text: wiped when dropped.
struct Document {
    View byteOrderMark;
    View lineEnd = "\r\n"; // for new lines: the first line's
    std::vector<Section> sections;

    Document() = default;
    ~Document() {
        for (auto& section : sections) {
            Wipe(section.key);
            for (auto& item : section.items) {
                Wipe(item.key);
            }
        }
    }
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = default;
    Document& operator=(const Document&) = delete;

    Section* Find(const std::string& key) {
        const auto found = std::find_if(sections.begin(), sections.end(),
                                        [&](const Section& section) { return section.key == key; });
        return found == sections.end() ? nullptr : &*found;
    }
    const Section* Find(const std::string& key) const {
        return const_cast<Document*>(this)->Find(key);
    }
};

std::string Folded(View name) {
    std::string folded(name);
    for (char& c : folded) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

// The second section (or entry) of a name is another than the first: the profile functions read
// only the first, and the merge keeps them apart.
std::string Keyed(View name, std::map<std::string, int>& seen) {
    std::string key = Folded(name);
    const int occurrence = seen[key]++;
    key += '\x1F';
    key += std::to_string(occurrence);
    return key;
}

Document Parse(View text) {
    Document document;
    // The lines before the first section are the first section with the empty name.
    std::map<std::string, int> sectionsSeen;
    document.sections.emplace_back();
    document.sections.back().key = Keyed("", sectionsSeen);
    std::map<std::string, int> entriesSeen;
    bool first = true;
    LineReader reader([&](const Line& line) {
        const auto view = [&](View part) {
            return text.substr(static_cast<std::size_t>(line.OffsetOf(part)), part.size());
        };
        const TextLine textLine{view(line.content), view(line.lineEnd)};
        if (first) {
            document.byteOrderMark =
                text.substr(0, static_cast<std::size_t>(line.OffsetOf(line.content)));
            if (!line.lineEnd.empty()) {
                document.lineEnd = textLine.lineEnd;
            }
            first = false;
        }
        switch (line.kind) {
        case LineKind::Section: {
            Section section;
            section.key = Keyed(line.name, sectionsSeen);
            section.name = view(line.name);
            section.header = textLine;
            document.sections.push_back(std::move(section));
            entriesSeen.clear();
            break;
        }
        case LineKind::Entry: {
            Item item{
                ItemKind::Entry, Keyed(line.name, entriesSeen),
                view(line.name), line.value ? std::optional<View>(view(*line.value)) : std::nullopt,
                textLine,        std::nullopt,
                std::nullopt};
            document.sections.back().items.push_back(std::move(item));
            break;
        }
        case LineKind::Blank:
            document.sections.back().items.push_back(
                {ItemKind::Blank, {}, {}, std::nullopt, textLine, std::nullopt, std::nullopt});
            break;
        }
        return true;
    });
    reader.Feed(text);
    reader.Finish();
    return document;
}

std::optional<View> ContentOf(const Item* item) {
    return item != nullptr ? std::optional<View>(item->line.content) : std::nullopt;
}

// Whether two versions of an entry (of one name) mean the same to the profile functions, however
// they are spelled: both missing, or both with the same value.
bool SameMeaning(const Item* a, const Item* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return a->value == b->value;
}

std::optional<View> HeaderOf(const Section* section) {
    if (section == nullptr || !section->header) {
        return std::nullopt;
    }
    return section->header->content;
}

// The keys of the entries of these sections, each once: those of the first section in its order,
// then those that only the later ones have.
std::vector<std::string> EntryKeys(std::initializer_list<const Section*> sections) {
    std::vector<std::string> keys;
    for (const Section* section : sections) {
        if (section == nullptr) {
            continue;
        }
        for (const Item& item : section->items) {
            if (item.kind == ItemKind::Entry &&
                std::find(keys.begin(), keys.end(), item.key) == keys.end()) {
                keys.push_back(item.key);
            }
        }
    }
    return keys;
}

class Merge final {
public:
    Merge(View base, View ours, View theirs)
        : m_base(Parse(base)), m_ours(Parse(ours)), m_theirs(Parse(theirs)), m_result(m_theirs) {}

    MergeResult Run() {
        std::vector<std::string> keys;
        for (const Document* document : {&m_theirs, &m_ours, &m_base}) {
            for (const Section& section : document->sections) {
                if (std::find(keys.begin(), keys.end(), section.key) == keys.end()) {
                    keys.push_back(section.key);
                }
            }
        }
        for (const std::string& key : keys) {
            MergeSection(key);
        }
        return Emit();
    }

private:
    void MergeSection(const std::string& key) {
        const Section* base = m_base.Find(key);
        const Section* ours = m_ours.Find(key);
        const Section* theirs = m_theirs.Find(key);
        MergeHeader(base, ours, theirs);
        for (const std::string& entry : EntryKeys({theirs, ours, base})) {
            MergeEntry(key, entry, base, ours, theirs);
        }
        // A section that ours removed goes once nothing of it is left.
        Section* merged = m_result.Find(key);
        if (base != nullptr && ours == nullptr && merged != nullptr && merged->header &&
            !merged->headerConflict &&
            std::none_of(merged->items.begin(), merged->items.end(),
                         [](const Item& item) { return item.kind != ItemKind::Blank; })) {
            m_result.sections.erase(m_result.sections.begin() +
                                    (merged - m_result.sections.data()));
        }
    }

    void MergeHeader(const Section* base, const Section* ours, const Section* theirs) {
        const auto b = HeaderOf(base);
        const auto o = HeaderOf(ours);
        const auto t = HeaderOf(theirs);
        if (!o || !t || o == b || o == t) {
            return; // a side without the section is settled by its entries
        }
        Section& merged = *m_result.Find(theirs->key);
        if (t == b) {
            merged.header->content = *o; // the same section, written otherwise
            return;
        }
        merged.headerConflict = true;
        merged.theirsHeader = merged.header;
        merged.header = TextLine{*o, theirs->header->lineEnd};
    }

    void MergeEntry(const std::string& section, const std::string& entry, const Section* base,
                    const Section* ours, const Section* theirs) {
        const Item* b = base != nullptr ? base->Find(entry) : nullptr;
        const Item* o = ours != nullptr ? ours->Find(entry) : nullptr;
        const Item* t = theirs != nullptr ? theirs->Find(entry) : nullptr;
        const auto bc = ContentOf(b);
        const auto oc = ContentOf(o);
        const auto tc = ContentOf(t);
        // Told first by the lines as written, then by what they mean: a side that only spelled
        // the entry otherwise (the case of its name, the blanks around it) has not changed it.
        if (oc == bc || oc == tc) {
            return; // theirs' line stands
        }
        if (tc == bc) {
            Carry(section, entry, ours, o);
            return;
        }
        if (SameMeaning(o, t) || SameMeaning(o, b)) {
            return;
        }
        if (SameMeaning(t, b)) {
            Carry(section, entry, ours, o);
            return;
        }
        // Changed on both sides, each its own way (or changed on one and removed on the other).
        Section& merged = SectionFor(section, ours);
        Item* item = merged.Find(entry);
        if (item == nullptr) {
            item = &Insert(merged, entry, *ours, *o);
        }
        item->kind = ItemKind::Conflict;
        item->ours = o != nullptr ? std::optional<TextLine>(o->line) : std::nullopt;
        item->theirs = t != nullptr ? std::optional<TextLine>(t->line) : std::nullopt;
    }

    // Ours' change of an entry that theirs left as it was.
    void Carry(const std::string& section, const std::string& entry, const Section* ours,
               const Item* o) {
        if (o == nullptr) {
            Section* merged = m_result.Find(section);
            const auto removed = std::find_if(merged->items.begin(), merged->items.end(),
                                              [&](const Item& item) { return item.key == entry; });
            merged->items.erase(removed);
            return;
        }
        Section& merged = SectionFor(section, ours);
        if (Item* item = merged.Find(entry)) {
            item->line.content = o->line.content;
            return;
        }
        Insert(merged, entry, *ours, *o);
    }

    // The merged text's section, made after the section that precedes it in ours when theirs
    // has none.
    Section& SectionFor(const std::string& key, const Section* ours) {
        if (Section* merged = m_result.Find(key)) {
            return *merged;
        }
        Section made;
        made.key = key;
        made.name = ours->name;
        made.header = TextLine{ours->header->content, m_result.lineEnd};
        auto at = m_result.sections.end();
        const auto inOurs = m_ours.sections.begin() + (ours - m_ours.sections.data());
        for (auto before = inOurs; before != m_ours.sections.begin();) {
            --before;
            if (Section* found = m_result.Find(before->key)) {
                at = m_result.sections.begin() + (found - m_result.sections.data()) + 1;
                break;
            }
        }
        return *m_result.sections.insert(at, std::move(made));
    }

    // Puts item into merged right after the entry that precedes it in ours (at the section's
    // start when none does).
    Item& Insert(Section& merged, const std::string& entry, const Section& ours, Item item) {
        const auto inOurs = std::find_if(ours.items.begin(), ours.items.end(),
                                         [&](const Item& it) { return it.key == entry; });
        auto at = merged.items.begin();
        for (auto before = inOurs; before != ours.items.begin();) {
            --before;
            if (before->kind != ItemKind::Entry) {
                continue;
            }
            const auto found = std::find_if(merged.items.begin(), merged.items.end(),
                                            [&](const Item& it) { return it.key == before->key; });
            if (found != merged.items.end()) {
                at = found + 1;
                break;
            }
        }
        item.line.lineEnd = m_result.lineEnd;
        return *merged.items.insert(at, std::move(item));
    }

    MergeResult Emit() {
        std::vector<View> pieces;
        pieces.push_back(m_result.byteOrderMark);
        bool ended = true; // the last line put out has its line end
        const auto put = [&](const TextLine& line) {
            if (!ended) {
                pieces.push_back(m_result.lineEnd);
            }
            pieces.push_back(line.content);
            pieces.push_back(line.lineEnd);
            ended = !line.lineEnd.empty();
        };
        const auto marker = [&](View text) { put({text, m_result.lineEnd}); };
        const auto conflict = [&](const std::optional<TextLine>& o,
                                  const std::optional<TextLine>& t) {
            marker(OursMarker);
            if (o) {
                put({o->content, m_result.lineEnd});
            }
            marker(MiddleMarker);
            if (t) {
                put({t->content, m_result.lineEnd});
            }
            marker(TheirsMarker);
        };
        MergeResult merged;
        for (const Section& section : m_result.sections) {
            if (section.headerConflict) {
                conflict(section.header, section.theirsHeader);
                merged.conflicts.push_back({std::string(section.name), {}});
            } else if (section.header) {
                put(*section.header);
            }
            for (const Item& item : section.items) {
                if (item.kind == ItemKind::Conflict) {
                    conflict(item.ours, item.theirs);
                    merged.conflicts.push_back({std::string(section.name), std::string(item.name)});
                } else {
                    put(item.line);
                }
            }
        }
        std::size_t size = 0;
        for (const View piece : pieces) {
            size += piece.size();
        }
        // Reserved once: a growing string would leave copies of the text in freed memory.
        merged.text.reserve(size);
        for (const View piece : pieces) {
            merged.text.append(piece);
        }
        return merged;
    }

    Document m_base;
    Document m_ours;
    Document m_theirs;
    Document m_result; // theirs, changed as ours changed base
};

} // namespace

MergeResult::~MergeResult() {
    Wipe(text);
}

MergeResult MergeIniTexts(std::string_view base, std::string_view ours, std::string_view theirs) {
    MergeResult merged;
    // Where one side has not changed the text, the other side's is the merge, byte for byte.
    const std::string_view whole = theirs == base ? ours : theirs;
    if (theirs == base || ours == base || ours == theirs) {
        merged.text.assign(whole);
        return merged;
    }
    return Merge(base, ours, theirs).Run();
}

bool HoldsConflictMarkers(std::string_view text) {
    for (std::size_t at = text.find("<<<<<<<"); at != std::string_view::npos;
         at = text.find("<<<<<<<", at + 1)) {
        const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
        const std::string_view rest = text.substr(at + 7);
        const bool lineEnd =
            rest.empty() || rest.front() == ' ' || rest.front() == '\r' || rest.front() == '\n';
        if (lineStart && lineEnd) {
            return true;
        }
    }
    return false;
}

} // namespace cryptbf::ini
