// The form-resource reader on mutated copies of the program's own form
// resources: every outcome is a read form or an error that names the resource
// and a line of the input; never another exception, a crash or a hang.
#include "FuzzRun.h"

#include "ui/FormResource.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

const wchar_t* const kResourceName = L"TFRMFUZZ";

std::vector<std::string> LoadBases()
{
    std::vector<std::string> bases;
    for (const wchar_t* name : {L"TfrmMain.form", L"TfrmEquip.form", L"TfrmCast.form"}) {
        const std::wstring path = std::wstring(QUORVEX_RESOURCES_DIR) + L"/" + name;
        std::ifstream in(path.c_str(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) {
            std::fprintf(stderr, "cannot read the form resource %ls\n", name);
            std::exit(2);
        }
        bases.push_back(std::move(text));
    }
    return bases;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// Where a name follows "object " on a line: the component names of the resource.
std::vector<std::string> ComponentNames(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("object ");
        const std::size_t colon = line.find(':');
        if (at != std::string::npos && colon != std::string::npos && colon > at + 7)
            names.push_back(line.substr(at + 7, colon - at - 7));
    }
    return names;
}

const char* const kNumbers[] = {
    "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999999", "-0", "0000000000001",
    "$FFFFFFFF",  "$100000000", "-$80000000",  "$",           "-",                       "--1", "0x10", "1e9", "12abc",
};
const char* const kValues[] = {"clTeal", "True", "'text'", "''''", "[akLeft, akTop]", "[]", "[,]", "resource 'ITEM5'",
                               "resource ''", "'unterminated", "Font.Height", "=", "[a b]", "'\xC3\x28'", "'\xE6\x98\xBE'"};
const char* const kKinds[] = {"TNoSuchKind", "TPanel", "TForm", "TfrmMain", "T", "object", "end", "Tpanel.Sub"};
const char* const kProperties[] = {"Colour", "Parent", "Font.Nope", "Left", "Width", "object", "end", "_", "a.b.c"};

// One mutation of the resource's lines; each is a kind of input a damaged or
// hand-edited resource may hold.
void Mutate(fuzz::Rng& rng, std::vector<std::string>& lines, const std::vector<std::string>& bases)
{
    if (lines.empty()) lines.emplace_back();
    const std::size_t at = rng.Below(lines.size());
    std::string& line = lines[at];
    const std::vector<std::string> names = ComponentNames(lines);
    switch (rng.Below(12)) {
    case 0: {  // truncated anywhere, even inside a line or a UTF-8 sequence
        std::string text = JoinLines(lines);
        lines = SplitLines(text.substr(0, rng.Below(text.size() + 1)));
        break;
    }
    case 1: {  // binary bytes, NUL included
        std::string bytes;
        for (std::size_t n = 1 + rng.Below(16); n > 0; --n) bytes += static_cast<char>(rng.Byte());
        line.insert(rng.Below(line.size() + 1), bytes);
        break;
    }
    case 2: {  // a number replaced by a huge, negative or malformed one
        const std::size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            line = line.substr(0, eq + 3) + rng.Pick(kNumbers);
        else
            line += std::string(" = ") + rng.Pick(kNumbers);
        break;
    }
    case 3: {  // another kind of value
        const std::size_t eq = line.find(" = ");
        line = (eq != std::string::npos ? line.substr(0, eq + 3) : std::string("  Tag = ")) + rng.Pick(kValues);
        break;
    }
    case 4: {  // unknown or misplaced kind
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) line = line.substr(0, colon + 2) + rng.Pick(kKinds);
        else lines.insert(lines.begin() + at, std::string("object x: ") + rng.Pick(kKinds));
        break;
    }
    case 5:  // unknown property, or one given twice
        lines.insert(lines.begin() + at, rng.OneIn(2) ? std::string("  ") + rng.Pick(kProperties) + " = 1" : line);
        break;
    case 6:  // a component name used twice
        if (!names.empty()) lines.insert(lines.begin() + at, "object " + names[rng.Below(names.size())] + ": TPanel\nend");
        break;
    case 7: {  // deep nesting, closed or left open
        const std::size_t depth = 1 + rng.Below(rng.OneIn(16) ? 100000 : 300);
        const bool closed = !rng.OneIn(3);
        std::string nest;
        for (std::size_t d = 0; d < depth; ++d) nest += "object n" + std::to_string(d) + ": TPanel\n";
        for (std::size_t d = 0; closed && d < depth; ++d) nest += "end\n";
        lines.insert(lines.begin() + at, nest);
        break;
    }
    case 8:  // a cycle of parents: a child named as its ancestor, pointing back at it
        if (!names.empty()) {
            const std::string& name = names[rng.Below(names.size())];
            lines.insert(lines.begin() + at, "object " + name + ": TPanel\n  Parent = " + name + "\nobject " + name +
                                                 ": TPanel\nend\nend");
        }
        break;
    case 9:  // a line lost or repeated
        if (rng.OneIn(2)) lines.erase(lines.begin() + at);
        else lines.insert(lines.begin() + at, std::string(line));
        break;
    case 10: {  // lines from another resource
        const std::vector<std::string> other = SplitLines(bases[rng.Below(bases.size())]);
        const std::size_t from = rng.Below(other.size());
        const std::size_t count = 1 + rng.Below(std::min<std::size_t>(20, other.size() - from));
        lines.insert(lines.begin() + at, other.begin() + from, other.begin() + from + count);
        break;
    }
    default:  // a byte flipped
        if (!line.empty()) line[rng.Below(line.size())] ^= static_cast<char>(1u << rng.Below(8));
        break;
    }
}

struct Tally {
    std::uint64_t read = 0;
    std::uint64_t errors = 0;
    std::uint64_t deepest = 0;
} tally;

std::string Narrow(const std::wstring& w) { return WideToUtf8(w); }

// Every name unique without regard to ASCII case, every line inside the input.
std::string CheckTree(const FormNode& node, int lastLine, std::set<std::wstring>& seen, std::uint64_t depth)
{
    tally.deepest = std::max(tally.deepest, depth);
    std::wstring key;
    for (const wchar_t c : node.name) key += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    if (!seen.insert(key).second) return "read a form with the component name '" + Narrow(node.name) + "' twice";
    if (node.line < 1 || node.line > lastLine) return "object line " + std::to_string(node.line) + " outside the input";
    for (const FormProperty& p : node.properties)
        if (p.line < node.line || p.line > lastLine) return "property line " + std::to_string(p.line) + " out of place";
    for (const FormNode& child : node.children) {
        std::string problem = CheckTree(child, lastLine, seen, depth + 1);
        if (!problem.empty()) return problem;
    }
    return {};
}

std::string CheckOne(const std::string& text)
{
    // The end of the input counts as a line of its own ("missing 'end'" points there).
    const int lastLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    try {
        const FormNode root = ParseFormResource(text, kResourceName);
        std::set<std::wstring> seen;
        std::string problem = CheckTree(root, lastLine, seen, 1);
        if (problem.empty()) ++tally.read;
        return problem;
    } catch (const EFormResourceError& e) {
        ++tally.errors;
        const std::wstring prefix = L"Form resource 'TFRMFUZZ', line " + std::to_wstring(e.Line()) + L": ";
        if (e.ResourceName() != kResourceName || e.Line() < 1 || e.Line() > lastLine ||
            e.Message().compare(0, prefix.size(), prefix) != 0 || e.Message().size() == prefix.size())
            return "error without the resource and a line of the input: " + Narrow(e.Message());
        return {};
    } catch (const std::exception& e) {
        return std::string("another exception: ") + e.what();
    } catch (...) {
        return "an exception that is not std::exception";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> bases = LoadBases();
    // The resources as they stand must read: the mutations start from good input.
    for (const std::string& base : bases) {
        const std::string problem = CheckOne(base);
        if (!problem.empty() || tally.read == 0) {
            std::printf("a form resource of the program does not read: %s\n", problem.c_str());
            return 1;
        }
    }
    tally = {};
    return fuzz::Run(
        "form-resource", argc, argv,
        [&](std::uint64_t seed, std::string& input) {
            fuzz::Rng rng(seed);
            std::vector<std::string> lines = SplitLines(bases[rng.Below(bases.size())]);
            for (std::size_t n = 1 + rng.Below(4); n > 0; --n) Mutate(rng, lines, bases);
            input = JoinLines(lines);
            return CheckOne(input);
        },
        [] {
            return std::to_string(tally.read) + " read, " + std::to_string(tally.errors) +
                   " refused with the resource and line named; deepest form read " + std::to_string(tally.deepest) +
                   " levels; no other exception, crash or hang";
        });
}
