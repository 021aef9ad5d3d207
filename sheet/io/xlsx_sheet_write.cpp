// A worksheet part saved in one pass over the part it came from: bytes are
// copied as they are up to the next thing that changes, which is written
// anew; nothing of the sheet is held as a tree.

#include <algorithm>
#include <charconv>
#include <set>

#include "cells/typed.h"
#include "platform/text/utf8.h"
#include "sheet/io/formula_file.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_encoding.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;
using Kind = formula::CellContent::Kind;

// The shortest digits that read back as the same double, with a point whatever the locale. The
// longest such text is 24 characters, so the buffer cannot run out and the error code needs no
// look.
void appendNumber(std::string& out, double value) {
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The worksheet's children in the order the schema wants them; an element
// this program adds goes before the first present one that comes later.
constexpr std::string_view kOrder[] = {"sheetPr",
                                       "dimension",
                                       "sheetViews",
                                       "sheetFormatPr",
                                       "cols",
                                       "sheetData",
                                       "sheetCalcPr",
                                       "sheetProtection",
                                       "protectedRanges",
                                       "scenarios",
                                       "autoFilter",
                                       "sortState",
                                       "dataConsolidate",
                                       "customSheetViews",
                                       "mergeCells",
                                       "phoneticPr",
                                       "conditionalFormatting",
                                       "dataValidations",
                                       "hyperlinks",
                                       "printOptions",
                                       "pageMargins",
                                       "pageSetup",
                                       "headerFooter",
                                       "rowBreaks",
                                       "colBreaks",
                                       "customProperties",
                                       "cellWatches",
                                       "ignoredErrors",
                                       "smartTags",
                                       "drawing",
                                       "legacyDrawing",
                                       "legacyDrawingHF",
                                       "drawingHF",
                                       "picture",
                                       "oleObjects",
                                       "controls",
                                       "webPublishItems",
                                       "tableParts",
                                       "extLst"};

constexpr const char* kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Counted in rows met in the part, not in bytes, so the calls to the progress function come at
// uneven steps of the fraction they report.
constexpr std::size_t kRowsPerReport = 4096;
// What is written is handed to the deflater in pieces of about this size.
constexpr std::size_t kDeflatePiece = std::size_t(1) << 20;

// The place in kOrder, or -1 for a name that is not there. rootChild inserts nothing before an
// unknown child, since its place relative to the missing elements cannot be told.
int orderOf(std::string_view local) {
    const auto it = std::find(std::begin(kOrder), std::end(kOrder), local);
    return it == std::end(kOrder) ? -1 : int(it - std::begin(kOrder));
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Takes the name with or without a prefix: "r" removes both r and x:r. Names starting with "xml"
// are spared when prefixed, so xmlns:r stays and the prefix it declares can still be used. The
// size test keeps the index of the colon from wrapping below zero.
void removeAttribute(Attributes& attributes, std::string_view local) {
    std::erase_if(attributes, [&](const auto& a) {
        return a.first == local ||
               (a.first.size() > local.size() && a.first.ends_with(local) &&
                a.first[a.first.size() - local.size() - 1] == ':' && !a.first.starts_with("xml"));
    });
}

// The match is on the name as written, prefix included. The pointer leads into `attributes`, so it
// must not be used once an entry has been added or removed.
const std::string* findAttribute(const Attributes& attributes, std::string_view name) {
    for (const auto& a : attributes)
        if (a.first == name)
            return &a.second;
    return nullptr;
}

// Only the value is escaped; the key goes out as it stands and must already be a valid XML name.
void appendAttribute(std::string& out, std::string_view key, std::string_view value) {
    out += ' ';
    out += key;
    out += "=\"";
    appendEscapedXml(out, value);
    out += '"';
}

// The tag is left without its end, so that the caller can add more or choose between ">" and "/>".
void appendTag(std::string& out, std::string_view name, const Attributes& attributes) {
    out += '<';
    out += name;
    for (const auto& [key, value] : attributes)
        appendAttribute(out, key, value);
}

// "<x:" + local, "</x:" + local + ">": the element names written per cell,
// without a string of their own.
void openElement(std::string& out, std::string_view prefix, std::string_view local) {
    out += '<';
    out += prefix;
    out += local;
}

void closeElement(std::string& out, std::string_view prefix, std::string_view local) {
    out += "</";
    out += prefix;
    out += local;
    out += '>';
}

// Style index 0 is the default format, so "0", an empty value and no attribute at all count alike
// as unformatted.
bool styled(const Attributes& attributes) {
    const std::string* s = findAttribute(attributes, "s");
    return s && *s != "0" && !s->empty();
}

// `a`: the attributes other than its name and type, kept from the file.
void appendCellElement(std::string& out, const std::string& prefix, CellPos p, const Attributes& a,
                       const CellContent& content, std::string_view kept) {
    openElement(out, prefix, "c");
    out += " r=\"";
    appendCellName(out, p);
    out += '"';
    for (const auto& [key, value] : a)
        appendAttribute(out, key, value);
    // Numbers and formulas get no type, as a cell without one is read as a number. Text goes
    // inline, so the shared string table in its own part need not change.
    const char* type = nullptr;
    switch (content.kind()) {
    case Kind::Boolean:
        type = "b";
        break;
    case Kind::Error:
        type = "e";
        break;
    case Kind::Text:
        type = "inlineStr";
        break;
    default:
        break;
    }
    if (type)
        appendAttribute(out, "t", type);
    // An empty cell can still carry kept children, and then it needs the open form to hold them;
    // appendValue adds nothing in that case.
    if (content.isEmpty() && kept.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    appendValue(out, prefix, content);
    // The kept children follow the value because the schema puts a cell's extension list after f,
    // v and is.
    out += kept;
    closeElement(out, prefix, "c");
}

// The part comes in pieces, and only what is not yet copied or passed over
// is held: the bytes from m_base on.
class SheetWriter final : public PartReader {
public:
    // `size`: the part's whole size, for the progress and the output's room.
    // With `deflate`, the output goes deflated into it as it is made.
    SheetWriter(const Worksheet& sheet, bool layout, std::string_view drawingId,
                const std::function<void(double)>& progress, std::size_t size,
                DeflatedPart* deflate = nullptr)
        : m_size(std::max<std::size_t>(size, 1)), m_sheet(sheet), m_layout(layout),
          m_drawingId(drawingId), m_progress(progress), m_next(sheet.changedCells().begin()),
          m_end(sheet.changedCells().end()), m_hidden(sheet.hiddenRows().begin()),
          m_deflate(deflate) {
        m_out.reserve(deflate ? std::min(size, 2 * kDeflatePiece) : size + size / 4);
    }

    // The bytes must be in m_text before the parser sees them: the element handlers it calls read
    // and copy from there by offset. Passed bytes are dropped and full output handed on only after
    // the parser is done with the piece.
    void feed(std::string_view piece, bool last, const std::string& part) {
        m_text.append(piece);
        PartReader::feed(piece, last, part);
        forgetPassed();
        if (m_deflate && m_out.size() >= kDeflatePiece) {
            m_deflate->write(m_out);
            m_out.clear();
        }
    }

    SheetEdit finish() {
        m_out.append(m_text, m_copied - m_base);
        SheetEdit edit;
        edit.changed = !m_sheet.changedCells().empty();
        edit.formulaReplaced = m_formulaReplaced;
        edit.drawingAdded = m_drawingAdded;
        if (m_deflate) {
            m_deflate->write(m_out);
            m_deflate->finish();
        } else {
            edit.text = std::move(m_out);
        }
        return edit;
    }

private:
    // Bytes before everything still to be copied are never read again.
    void forgetPassed() {
        // An unknown child still being read, or a shared formula being replaced, has its start
        // remembered as an offset, and the bytes from there on must stay. m_spellFrom holds an old
        // value between uses, so it counts only while m_spellingOut is set.
        std::size_t keep = m_copied;
        if (m_keepFrom)
            keep = std::min(keep, *m_keepFrom);
        if (m_spellingOut)
            keep = std::min(keep, m_spellFrom);
        // Erasing from the front moves the rest of the text, so it waits until 256 KiB can go at
        // once.
        if (keep - m_base < (std::size_t(1) << 18))
            return;
        m_text.erase(0, keep - m_base);
        m_base = keep;
    }
    // Offsets count from the start of the part, as the parser gives them; m_base turns them into
    // places in m_text. The byte must not have been forgotten yet.
    char at(std::size_t offset) const { return m_text[offset - m_base]; }
    // Copies the source up to `at`, so that what is written next lands exactly there. With
    // m_copied 100 and m_base 40, copyTo(160) appends 60 bytes from index 60 of m_text. A second
    // call for the same place does nothing, which lets several insertions share one spot.
    void copyTo(std::size_t at) {
        if (at > m_copied)
            m_out.append(m_text, m_copied - m_base, at - m_copied);
        m_copied = std::max(m_copied, at);
    }
    // Leaves source bytes out of the output. Whatever precedes them must have been copied first,
    // or it is lost with them.
    void skipTo(std::size_t at) { m_copied = std::max(m_copied, at); }
    // tagEnd() is just past the '>', so in "<c/>" the slash stands two bytes before it.
    bool selfClosing() const { return tagEnd() >= 2 && at(tagEnd() - 2) == '/'; }
    std::string el(std::string_view local) const { return m_prefix + std::string(local); }

    // Declarations arrive ahead of the element that carries them, so they wait here until
    // startElement takes them over.
    void namespaceDeclared(std::string_view prefix, std::string_view uri) override {
        m_pendingNamespaces.emplace_back(prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix),
                                         std::string(uri));
    }

    // The element's attributes as written, its namespace declarations first.
    Attributes attributesOf(const std::vector<XmlAttribute>& attributes) const {
        Attributes out;
        collectAttributes(attributes, out);
        return out;
    }
    // The same into `out`, whose room is reused from element to element.
    void collectAttributes(const std::vector<XmlAttribute>& attributes, Attributes& out) const {
        out.clear();
        // The declarations are not among the parser's attributes. Without them a rewritten tag
        // would leave prefixes undeclared that it or its children use.
        out.insert(out.end(), m_namespaces.begin(), m_namespaces.end());
        for (const XmlAttribute& a : attributes) {
            auto& [key, value] = out.emplace_back();
            if (!a.name.prefix.empty()) {
                key = a.name.prefix;
                key += ':';
            }
            key += a.name.local;
            value = a.value;
        }
    }

    void startElement(const XmlName& xmlName,
                      const std::vector<XmlAttribute>& attributes) override {
        // Clearing after the move matters: a moved-from vector may hold anything, and leftovers
        // would turn up on the next element.
        m_namespaces = std::move(m_pendingNamespaces);
        m_pendingNamespaces.clear();
        // The root is 0, its children 1, rows 2, cells 3 and what cells hold 4. endElement
        // decrements before it reads, so an element has the same number at both ends.
        const std::size_t depth = m_depth++;
        const std::string_view local = xmlName.local;
        if (depth == 0) {
            // The root's prefix, colon included, is put on the elements written anew, so that they
            // fall in the same namespace as the worksheet.
            m_prefix = xmlName.prefix.empty() ? std::string() : std::string(xmlName.prefix) + ':';
            return;
        }
        // This test comes before the ones by depth, so nothing inside a replaced element is taken
        // for a row or a cell of its own.
        if (m_skipping) // inside an element being replaced whole
            return onSkippedStart(depth, local, attributes);
        if (depth == 1)
            return rootChild(qualifiedName(xmlName), local, attributes);
        if (m_inSheetData && depth == 2 && local == "row")
            return startRow(xmlName, attributes);
        if (m_inRow && depth == 3 && local == "c")
            return startCell(attributes);
        if (m_inCell && depth == 4)
            return cellChild(local, attributes);
    }

    void endElement(const XmlName& name) override {
        const std::size_t depth = --m_depth;
        const std::string_view local = name.local;
        if (depth == 0)
            return endRoot();
        // Two ends matter while skipping: that of the replaced element, and that of an unknown
        // child inside it, whose bytes are taken whole from its start tag to its end tag. A
        // self-closing child was kept at its start and left m_keepFrom unset.
        if (m_skipping) {
            if (depth == m_skipDepth)
                endSkipped();
            else if (depth == m_keepDepth && m_keepFrom) {
                m_kept.append(m_text, *m_keepFrom - m_base, tagEnd() - *m_keepFrom);
                m_keepFrom.reset();
            }
            return;
        }
        // New rows below the last one go in before the closing tag. The bound is exclusive, hence
        // the + 1. A self-closing sheetData never sets m_inSheetData, so its rows are not written
        // twice.
        if (depth == 1 && local == "sheetData" && m_inSheetData) {
            copyTo(tagBegin());
            flushRowsBefore(kMaxRow + 1);
            m_inSheetData = false;
        } else if (depth == 2 && m_inRow) {
            // A self-closing row that startRow wrote anew is already complete, and a cell added
            // here would land outside it.
            if (!m_rowClosed) {
                copyTo(tagBegin());
                flushCellsBefore(kMaxColumn + 1);
            }
            m_inRow = false;
        } else if (depth == 3 && m_inCell) {
            m_inCell = false;
        } else if (depth == 4 && m_spellingOut) {
            // The whole f element gives way to one without attributes, so the cell no longer
            // belongs to the shared group. The rest of the cell, its value included, is copied as
            // it was.
            copyTo(m_spellFrom);
            const CellContent* content = m_sheet.cellAt(m_cell);
            if (content && content->kind() == Kind::Formula) {
                openElement(m_out, m_prefix, "f");
                m_out += '>';
                appendCellTextXml(m_out, formulaForFile(content->textValue()));
                closeElement(m_out, m_prefix, "f");
            } else {
                // Read as its value (its text could not be worked out): it
                // stays that value rather than point at a lost formula.
                m_formulaReplaced = true;
            }
            skipTo(m_spellSelfClosing ? m_spellTagEnd : tagEnd());
            m_spellingOut = false;
        }
    }

    // ---- the worksheet's own children ----------------------------------

    void rootChild(std::string_view name, std::string_view local,
                   const std::vector<XmlAttribute>& attributes) {
        const int order = orderOf(local);
        if (order >= 0)
            insertMissingBefore(order);
        if (local == "dimension")
            return dimension(name, attributes);
        if (local == "drawing")
            m_sawDrawing = true;
        if (local == "sheetData") {
            m_sawSheetData = true;
            if (selfClosing()) {
                if (!anythingForNewRows())
                    return;
                copyTo(tagBegin());
                appendTag(m_out, name, attributesOf(attributes));
                m_out += '>';
                flushRowsBefore(kMaxRow + 1);
                m_out += "</" + std::string(name) + '>';
                skipTo(tagEnd());
                return;
            }
            m_inSheetData = true;
            return;
        }
        if (!m_layout)
            return;
        if (local == "cols") {
            m_sawCols = true;
            copyTo(tagBegin());
            m_colsTag = std::string(name);
            m_colsAttributes = attributesOf(attributes);
            beginSkip(1, Skip::Cols);
        } else if (local == "sheetProtection") {
            m_sawProtection = true;
            copyTo(tagBegin());
            if (m_sheet.isProtected()) {
                Attributes a = attributesOf(attributes);
                removeAttribute(a, "sheet");
                a.emplace_back("sheet", "1");
                appendTag(m_out, name, a);
                m_out += "/>";
            }
            beginSkip(1, Skip::Drop);
        } else if (local == "mergeCells") {
            m_sawMerges = true;
            copyTo(tagBegin());
            appendMerges();
            beginSkip(1, Skip::Drop);
        }
    }

    // The order passed here lies past the last entry of kOrder, so whatever is still missing
    // becomes due and goes in front of the root's closing tag.
    void endRoot() {
        copyTo(tagBegin());
        insertMissingBefore(int(std::size(kOrder)));
    }

    // Elements the part lacks but the sheet now needs, placed by the schema's order.
    void insertMissingBefore(int order) {
        auto due = [&](std::string_view local, bool& done) {
            if (done || orderOf(local) >= order)
                return false;
            done = true;
            return true;
        };
        if (due("cols", m_sawCols) && m_layout && !m_sheet.hiddenColumns().empty()) {
            copyTo(tagBegin());
            m_colsTag = el("cols");
            appendColumns({});
        }
        if (due("sheetData", m_sawSheetData) && anythingForNewRows()) {
            copyTo(tagBegin());
            m_out += '<' + el("sheetData") + '>';
            flushRowsBefore(kMaxRow + 1);
            m_out += "</" + el("sheetData") + '>';
        }
        if (due("sheetProtection", m_sawProtection) && m_layout && m_sheet.isProtected()) {
            copyTo(tagBegin());
            m_out += '<' + el("sheetProtection") + " sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
        }
        if (due("mergeCells", m_sawMerges) && m_layout) {
            copyTo(tagBegin());
            appendMerges();
        }
        if (due("drawing", m_sawDrawing) && !m_drawingId.empty()) {
            copyTo(tagBegin());
            // The relationships prefix declared where it is used: the root
            // may bind none.
            m_out += '<' + el("drawing") + " xmlns:r=\"" + kRelationshipsNs + "\" r:id=\"";
            appendEscapedXml(m_out, m_drawingId);
            m_out += "\"/>";
            m_drawingAdded = true;
        }
    }

    // Never smaller than the part said (a reader may rely on its size); grown
    // to take in every cell.
    void dimension(std::string_view name, const std::vector<XmlAttribute>& attributes) {
        Attributes a = attributesOf(attributes);
        const std::string* ref = findAttribute(a, "ref");
        std::optional<Area> area = ref ? parseAreaName(*ref) : std::nullopt;
        // "A1:C5" with a cell in E2 becomes A1:E5. A sheet without cells keeps the area the part
        // gave.
        if (!m_sheet.cells().empty()) {
            const Area used = m_sheet.usedArea();
            area =
                area ? Area{std::min(area->top, used.top), std::min(area->left, used.left),
                            std::max(area->bottom, used.bottom), std::max(area->right, used.right)}
                     : used;
        }
        // An area that is already right is not rewritten, so the tag stays byte for byte as it
        // was.
        if (!area || (ref && parseAreaName(*ref) == area))
            return;
        copyTo(tagBegin());
        // `ref` points into `a` and is dead after this line; the new text comes from the copy in
        // `area`.
        removeAttribute(a, "ref");
        a.insert(a.begin(), {"ref", areaName(*area)});
        appendTag(m_out, name, a);
        m_out += selfClosing() ? "/>" : ">";
        skipTo(tagEnd());
    }

    void appendMerges() {
        const Areas& merged = m_sheet.mergedAreas();
        // The schema wants at least one mergeCell inside, so with no merged area the element is
        // left out.
        if (merged.empty())
            return;
        m_out += '<' + el("mergeCells") + " count=\"" + std::to_string(merged.size()) + "\">";
        for (const Area& a : merged)
            m_out += '<' + el("mergeCell") + " ref=\"" + areaName(a) + "\"/>";
        m_out += "</" + el("mergeCells") + '>';
    }

    // Column ranges split where the model hides part of one; hidden columns
    // no range covers get ranges of their own.
    void appendColumns(const std::vector<Attributes>& sources) {
        const auto& hidden = m_sheet.hiddenColumns();
        struct Run {
            // Both ends are inclusive and count from 1. `source` is the col element the run was
            // cut from, or null for hidden columns that had none; it points into `sources`.
            int first, last;
            bool hidden;
            const Attributes* source;
        };
        std::vector<Run> runs;
        // Indexed by column number, so slot 0 goes unused. The hidden columns looked up in it must
        // lie within the sheet.
        std::vector<bool> covered(std::size_t(kMaxColumn) + 2, false);
        auto number = [](const Attributes& a, std::string_view key, int fallback) {
            const std::string* v = findAttribute(a, key);
            int n = fallback;
            // When the text is not a number or does not fit, from_chars leaves n alone and the
            // fallback stands.
            if (v)
                std::from_chars(v->data(), v->data() + v->size(), n);
            return n;
        };
        for (const Attributes& col : sources) {
            const int first = std::max(1, number(col, "min", 1));
            const int last = std::min(kMaxColumn, number(col, "max", first));
            // Cuts one range into stretches that are wholly hidden or wholly visible: 2 to 6 with
            // column 4 hidden gives 2-3, 4-4 and 5-6. A range whose max lies below its min gives
            // nothing.
            for (int c = first; c <= last;) {
                const bool h = hidden.count(c) > 0;
                int end = c;
                while (end < last && (hidden.count(end + 1) > 0) == h)
                    ++end;
                runs.push_back({c, end, h, &col});
                for (int k = c; k <= end; ++k)
                    covered[std::size_t(k)] = true;
                c = end + 1;
            }
        }
        // Neighbouring hidden columns outside the ranges join into one run, which stops at a gap
        // or at a covered column: 8 and 9 become 8-9.
        for (auto it = hidden.begin(); it != hidden.end();) {
            if (covered[std::size_t(*it)]) {
                ++it;
                continue;
            }
            int first = *it, last = *it;
            while (++it != hidden.end() && *it == last + 1 && !covered[std::size_t(*it)])
                last = *it;
            runs.push_back({first, last, true, nullptr});
        }
        if (runs.empty())
            return;
        // The runs without a source were added at the end, but the file wants its ranges in
        // ascending column order.
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.first < b.first; });
        appendTag(m_out, m_colsTag, m_colsAttributes);
        m_out += '>';
        for (const Run& run : runs) {
            Attributes a = run.source ? *run.source : Attributes{};
            removeAttribute(a, "min");
            removeAttribute(a, "max");
            removeAttribute(a, "hidden");
            // Each insertion goes to the front, so max is put in first to end up after min. Width,
            // style and the rest follow unchanged from the source.
            a.insert(a.begin(), {"max", std::to_string(run.last)});
            a.insert(a.begin(), {"min", std::to_string(run.first)});
            if (!run.source)
                a.emplace_back("width", "9.140625");
            if (run.hidden)
                a.emplace_back("hidden", "1");
            appendTag(m_out, el("col"), a);
            m_out += "/>";
        }
        m_out += "</" + m_colsTag + '>';
    }

    // ---- replacing an element whole ------------------------------------

    enum class Skip { Drop, Cols, Cell };

    // The caller has copied up to the element's start; its bytes then wait, neither copied nor
    // passed, until endSkipped steps over them. The end of a self-closing tag is noted now, for
    // use when its end is reported.
    void beginSkip(std::size_t depth, Skip kind) {
        m_skipping = true;
        m_skipDepth = depth;
        m_skipKind = kind;
        m_skipSelfClosingEnd = selfClosing() ? std::optional<std::size_t>(tagEnd()) : std::nullopt;
        m_colSources.clear();
    }

    void onSkippedStart(std::size_t depth, std::string_view local,
                        const std::vector<XmlAttribute>& attributes) {
        if (m_skipKind == Skip::Cols && depth == m_skipDepth + 1 && local == "col")
            m_colSources.push_back(attributesOf(attributes));
        if (m_skipKind != Skip::Cell || depth != m_skipDepth + 1)
            return;
        if (local == "f") {
            m_hadFormula = true;
            const std::string_view t = attributeOf(attributes, "t");
            bool hasRef = false;
            attributeOf(attributes, "ref", &hasRef);
            // The cell with `ref` holds the text for the whole shared group. Once it is replaced,
            // the others with the same si would have nothing to refer to, so cellChild gives them
            // their own text.
            if (t == "shared" && hasRef)
                m_spellGroups.insert(std::string(attributeOf(attributes, "si")));
        } else if (local != "v" && local != "is") {
            // Children this program does not know stay as they were.
            if (selfClosing())
                m_kept.append(m_text, tagBegin() - m_base, tagEnd() - tagBegin());
            else {
                m_keepFrom = tagBegin();
                m_keepDepth = depth;
            }
        }
    }

    void endSkipped() {
        // From here the old element is left out of the output, and what is written below takes its
        // place.
        skipTo(m_skipSelfClosingEnd ? *m_skipSelfClosingEnd : tagEnd());
        m_skipping = false;
        if (m_skipKind == Skip::Cols)
            appendColumns(m_colSources);
        else if (m_skipKind == Skip::Cell)
            replaceCell();
    }

    // ---- rows and cells ------------------------------------------------

    bool anythingForNewRows() const {
        if (m_layout && m_hidden != m_sheet.hiddenRows().end())
            return true;
        // A cleared cell is among the changed ones but has no content, and alone it does not call
        // for a row.
        for (auto it = m_next; it != m_end; ++it)
            if (m_sheet.cellAt(*it))
                return true;
        return false;
    }

    // Rows the part lacks that now hold cells or are hidden.
    void flushRowsBefore(int row) {
        const auto& hiddenRows = m_sheet.hiddenRows();
        // Merges two ascending lists, changed cells and hidden rows, taking the lower row each
        // time. Before row 10, with a cell in row 4 and rows 3 and 7 hidden, it writes 3, 4 and 7.
        // Both positions move on for good, so a row is not written again.
        for (;;) {
            while (m_next != m_end && m_next->row < row && !m_sheet.cellAt(*m_next))
                ++m_next; // cleared where the part has no cell: nothing to write
            int r = m_next != m_end && m_next->row < row ? m_next->row : row;
            if (m_layout && m_hidden != hiddenRows.end() && *m_hidden < r)
                r = *m_hidden;
            if (r >= row)
                return;
            const bool hidden = hiddenRows.count(r) > 0;
            m_out += '<' + el("row") + " r=\"" + std::to_string(r) + '"' +
                     (hidden ? " hidden=\"1\"" : "") + '>';
            // flushCellsBefore goes by m_row, so it must name the new row first. startRow sets it
            // back to its own number afterwards.
            m_row = r;
            flushCellsBefore(kMaxColumn + 1);
            m_out += "</" + el("row") + '>';
            while (m_hidden != hiddenRows.end() && *m_hidden <= r)
                ++m_hidden;
        }
    }

    // Changed cells of the row in hand the part does not have yet.
    void flushCellsBefore(int column) {
        // Relies on the changed cells being ordered by row, then by column. The column is an
        // exclusive bound, and cleared cells are stepped over without output.
        for (; m_next != m_end && m_next->row == m_row && m_next->column < column; ++m_next)
            if (const CellContent* content = m_sheet.cellAt(*m_next))
                appendCell(*m_next, {}, *content, {});
    }

    void startRow(const XmlName& xmlName, const std::vector<XmlAttribute>& attributes) {
        bool has = false;
        const std::string_view r = attributeOf(attributes, "r", &has);
        // A row without a number follows the one before it. This is read before flushRowsBefore,
        // which changes m_row.
        int number = m_row + 1;
        if (has)
            std::from_chars(r.data(), r.data() + r.size(), number);
        if (m_progress && ++m_rows % kRowsPerReport == 0)
            m_progress(double(tagBegin()) / double(m_size));
        copyTo(tagBegin());
        flushRowsBefore(number);
        m_row = number;
        m_column = 0;
        m_inRow = true;
        m_rowClosed = false;
        const auto& hiddenRows = m_sheet.hiddenRows();
        // This row deals with its own hidden state below. Left in the list, its number would make
        // the next flushRowsBefore write the row a second time.
        while (m_hidden != hiddenRows.end() && *m_hidden < number)
            ++m_hidden;
        if (m_hidden != hiddenRows.end() && *m_hidden == number)
            ++m_hidden;

        Attributes& a = m_rowAttributes;
        collectAttributes(attributes, a);
        bool rewrite = false;
        if (m_layout) {
            const std::string* h = findAttribute(a, "hidden");
            const bool wasHidden = h && (*h == "1" || *h == "true");
            const bool hidden = hiddenRows.count(number) > 0;
            // The tag is rewritten only when the file and the model disagree; a hidden attribute
            // of "0" counts as visible.
            if (wasHidden != hidden) {
                removeAttribute(a, "hidden");
                if (hidden)
                    a.emplace_back("hidden", "1");
                rewrite = true;
            }
        }
        // The column span is a hint for readers; a new cell may fall outside it.
        bool gains = false;
        for (auto it = m_next; it != m_end && it->row == number; ++it)
            if (m_sheet.cellAt(*it))
                gains = true;
        if (gains && findAttribute(a, "spans") && !withinSpans(*findAttribute(a, "spans"))) {
            removeAttribute(a, "spans");
            rewrite = true;
        }
        const bool closed = selfClosing();
        // A self-closing row has no room for cells, so gaining one forces a new tag even when its
        // attributes are fine. In other cases the tag is copied later with the bytes around it.
        if (!rewrite && !(closed && gains))
            return;
        const std::string name = qualifiedName(xmlName);
        appendTag(m_out, name, a);
        if (closed) {
            if (gains) {
                m_out += '>';
                flushCellsBefore(kMaxColumn + 1);
                m_out += "</" + std::string(name) + '>';
            } else {
                m_out += "/>";
            }
            m_rowClosed = true;
        } else {
            m_out += '>';
        }
        skipTo(tagEnd());
    }

    // Spans are ranges parted by spaces: in "1:3 7:9" column 8 is inside and column 5 is not. A
    // range without a colon counts as 0 to 0, which holds no column. m_row must already be the row
    // in question.
    bool withinSpans(std::string_view spans) const {
        for (auto it = m_next; it != m_end && it->row == m_row; ++it) {
            bool inside = false;
            std::size_t from = 0;
            while (from < spans.size() && !inside) {
                auto to = spans.find(' ', from);
                if (to == std::string_view::npos)
                    to = spans.size();
                const std::string_view span = spans.substr(from, to - from);
                const auto colon = span.find(':');
                int first = 0, last = 0;
                if (colon != std::string_view::npos) {
                    std::from_chars(span.data(), span.data() + colon, first);
                    std::from_chars(span.data() + colon + 1, span.data() + span.size(), last);
                }
                inside = it->column >= first && it->column <= last;
                from = to + 1;
            }
            if (!inside)
                return false;
        }
        return true;
    }

    void startCell(const std::vector<XmlAttribute>& attributes) {
        bool has = false;
        const std::string_view ref = attributeOf(attributes, "r", &has);
        // A cell without a usable reference sits right of the one before it. Only the column is
        // taken from the reference; the row is that of the row element.
        int column = m_column + 1;
        if (has)
            if (const auto p = parseCellName(ref))
                column = p->column;
        m_column = column;
        m_cell = {m_row, column};
        copyTo(tagBegin());
        // With the earlier columns written, m_next is this very cell if it changed. That cell is
        // then skipped and written anew by replaceCell; otherwise it is copied, and just its
        // shared formula is watched.
        flushCellsBefore(column);
        if (m_next != m_end && *m_next == m_cell) {
            ++m_next;
            collectAttributes(attributes, m_cellAttributes);
            m_kept.clear();
            m_keepFrom.reset();
            m_hadFormula = false;
            beginSkip(3, Skip::Cell);
            return;
        }
        m_inCell = true;
    }

    // A cell of a shared formula whose first cell changed gets its own text.
    void cellChild(std::string_view local, const std::vector<XmlAttribute>& attributes) {
        // The test for an empty set comes before the attribute lookup, so a sheet that lost no
        // shared formula spends next to nothing here.
        if (local != "f" || m_spellGroups.empty() || attributeOf(attributes, "t") != "shared")
            return;
        if (!m_spellGroups.count(std::string(attributeOf(attributes, "si"))))
            return;
        // The new text is written at the element's end, so where it starts and how its tag closes
        // is noted for that moment.
        m_spellingOut = true;
        m_spellFrom = tagBegin();
        m_spellSelfClosing = selfClosing();
        m_spellTagEnd = tagEnd();
    }

    void replaceCell() {
        if (m_hadFormula)
            m_formulaReplaced = true;
        // The old bytes are already passed over, so returning without output removes the cell,
        // kept children included. A cleared cell with a format is written empty, with its style
        // attribute.
        const CellContent* content = m_sheet.cellAt(m_cell);
        // A cleared cell keeps its format, or goes.
        if (!content && !styled(m_cellAttributes))
            return;
        Attributes& a = m_cellAttributes;
        // The type and value metadata described the value this replaces.
        for (const char* gone : {"r", "t", "vm", "cm"})
            removeAttribute(a, gone);
        appendCell(m_cell, a, content ? *content : CellContent(), m_kept);
    }

    void appendCell(CellPos p, const Attributes& a, const CellContent& content,
                    std::string_view kept) {
        appendCellElement(m_out, m_prefix, p, a, content, kept);
    }

    std::string m_text; // the part from m_base on
    std::size_t m_base = 0;
    const std::size_t m_size;
    const Worksheet& m_sheet;
    const bool m_layout;
    const std::string_view m_drawingId;
    bool m_sawDrawing = false, m_drawingAdded = false;
    const std::function<void(double)>& m_progress;
    std::size_t m_rows = 0;
    CellSet::const_iterator m_next, m_end;  // changed cells still to write
    std::set<int>::const_iterator m_hidden; // hidden rows still to meet
    DeflatedPart* const m_deflate;
    std::string m_out; // what is written and not yet handed to m_deflate
    std::size_t m_copied = 0;
    std::size_t m_depth = 0;
    std::string m_prefix;
    Attributes m_pendingNamespaces, m_namespaces; // declared by the next, the current element
    bool m_formulaReplaced = false;

    // The four flags are also set once an element's place has gone by, so they mean settled rather
    // than found.
    bool m_sawCols = false, m_sawSheetData = false, m_sawProtection = false, m_sawMerges = false;
    bool m_inSheetData = false, m_inRow = false, m_rowClosed = false, m_inCell = false;
    int m_row = 0, m_column = 0;
    CellPos m_cell;

    bool m_skipping = false;
    std::size_t m_skipDepth = 0;
    Skip m_skipKind = Skip::Drop;
    std::optional<std::size_t> m_skipSelfClosingEnd;
    std::string m_colsTag;
    Attributes m_colsAttributes;
    std::vector<Attributes> m_colSources;

    Attributes m_cellAttributes, m_rowAttributes; // room reused from one to the next
    // Raw XML of the unknown children of the cell being replaced, in their order in the file.
    std::string m_kept;
    std::optional<std::size_t> m_keepFrom;
    std::size_t m_keepDepth = 0;
    bool m_hadFormula = false;
    // The si numbers of shared formulas whose first cell was replaced. They stay for the rest of
    // the part, as cells of the group may come many rows later.
    std::set<std::string> m_spellGroups;
    bool m_spellingOut = false, m_spellSelfClosing = false;
    std::size_t m_spellFrom = 0, m_spellTagEnd = 0;
};

} // namespace

void appendValue(std::string& out, const std::string& prefix, const CellContent& content) {
    auto open = [&](std::string_view local) {
        openElement(out, prefix, local);
        out += '>';
    };
    switch (content.kind()) {
    case Kind::Empty:
        break;
    case Kind::Number:
        open("v");
        appendNumber(out, content.numberValue());
        closeElement(out, prefix, "v");
        break;
    case Kind::Boolean:
        open("v");
        out += content.booleanValue() ? '1' : '0';
        closeElement(out, prefix, "v");
        break;
    case Kind::Error:
        open("v");
        appendEscapedXml(out, quillet::text::toUtf8(formula::errorText(content.errorValue())));
        closeElement(out, prefix, "v");
        break;
    case Kind::Text:
        open("is");
        openElement(out, prefix, "t");
        // Without this mark a reader may drop the spaces at the ends of the text.
        out += needsPreserve(content.textValue()) ? " xml:space=\"preserve\">" : ">";
        appendCellTextXml(out, content.textValue());
        closeElement(out, prefix, "t");
        closeElement(out, prefix, "is");
        break;
    case Kind::Formula:
        // No cached value: the file asks for a recalculation on load.
        open("f");
        appendCellTextXml(out, formulaForFile(content.textValue()));
        closeElement(out, prefix, "f");
        break;
    }
}

// For a cell written from nothing: no prefix, no format, and no output when it is empty.
void appendCellXml(std::string& out, CellPos p, const CellContent& content) {
    if (!content.isEmpty())
        appendCellElement(out, "", p, {}, content, {});
}

SheetEdit editSheetPart(const std::string& text, const std::string& part, const Worksheet& sheet,
                        bool layout, const std::function<void(double)>& progress,
                        std::string_view drawingId) {
    SheetWriter writer(sheet, layout, drawingId, progress, text.size());
    writer.feed(text, true, part);
    return writer.finish();
}

SheetEdit editSheetPart(const ZipReader& zip, const std::string& part, const Worksheet& sheet,
                        bool layout, std::size_t size, const std::function<void(double)>& progress,
                        std::string_view drawingId) {
    DeflatedPart deflated(size);
    SheetWriter writer(sheet, layout, drawingId, progress, size, &deflated);
    feedPart(zip, part, [&](std::string_view piece, bool last) { writer.feed(piece, last, part); });
    SheetEdit edit = writer.finish();
    edit.deflated = std::move(deflated);
    return edit;
}

} // namespace quillet::sheet::io
