#include "CompilerText.hpp"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Zorvex::Plix::Scripting::Detail {
namespace {

// Newline is absent because callers split on it; carriage return is included so that CRLF lines
// trim properly.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// `#r "name"` with nothing after the closing quote; the name goes to `name`.
bool ParseReferenceLine(const std::string& trimmed, std::string& name) {
    if (trimmed.size() < 2 || trimmed[0] != '#' || trimmed[1] != 'r') {
        return false;
    }
    size_t pos = 2;
    if (pos < trimmed.size() && !IsBlank(trimmed[pos]) && trimmed[pos] != '"') {
        return false; // another directive such as #region
    }
    while (pos < trimmed.size() && IsBlank(trimmed[pos])) {
        ++pos;
    }
    if (pos >= trimmed.size() || trimmed[pos] != '"') {
        return false;
    }
    const size_t close = trimmed.find('"', pos + 1);
    // The name must be non-empty and the quote must end the line: both `#r ""` and `#r "A.dll" //
    // x` are refused.
    if (close == std::string::npos || close == pos + 1 || close + 1 != trimmed.size()) {
        return false;
    }
    name = trimmed.substr(pos + 1, close - pos - 1);
    return true;
}

// No digits give -1, the mark for unknown. Numbers too big for int are clamped: 99999999999
// becomes 2147483647.
int ToNumber(const std::string& digits) {
    if (digits.empty()) {
        return -1;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old error would be
    // mistaken for a new one.
    errno = 0;
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    if (errno != 0 || value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

DotNetRoslynCompileMessageKindConstants ToKind(const std::string& word) {
    if (word == "error") {
        return DotNetRoslynCompileMessageKindConstants::Error;
    }
    if (word == "warning") {
        return DotNetRoslynCompileMessageKindConstants::Warn;
    }
    if (word == "hidden") {
        return DotNetRoslynCompileMessageKindConstants::Hidden;
    }
    return DotNetRoslynCompileMessageKindConstants::Info;
}

struct Diagnostic {
    DotNetRoslynCompileMessageKindConstants kind = DotNetRoslynCompileMessageKindConstants::Info;
    std::string code;
    std::string text;
};

struct Position {
    int line = -1;
    int column = -1;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t SkipBlanks(const std::string& text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    return pos;
}

size_t SkipDigits(const std::string& text, size_t pos) {
    while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

// "kind CODE: text" from `pos` to the end.
bool ParseKindAndCode(const std::string& line, size_t pos, Diagnostic& diagnostic) {
    size_t end = pos;
    while (end < line.size() && IsLetter(line[end])) {
        ++end;
    }
    const std::string word = line.substr(pos, end - pos);
    // The whole run of letters is compared, so "errors" or "Error" is not taken for a kind.
    if (word != "error" && word != "warning" && word != "info" && word != "hidden") {
        return false;
    }
    const size_t codeStart = SkipBlanks(line, end);
    if (codeStart == end) {
        return false;
    }
    size_t codeEnd = codeStart;
    while (codeEnd < line.size() && IsLetter(line[codeEnd])) {
        ++codeEnd;
    }
    const size_t digitsEnd = SkipDigits(line, codeEnd);
    // A code is letters followed by digits: CS0103 passes, while CS or 0103 alone fails.
    if (codeEnd == codeStart || digitsEnd == codeEnd) {
        return false;
    }
    const size_t colon = SkipBlanks(line, digitsEnd);
    if (colon >= line.size() || line[colon] != ':') {
        return false;
    }
    // Written after the last check, so a failed attempt leaves diagnostic untouched and the caller
    // can reuse it.
    diagnostic.kind = ToKind(word);
    diagnostic.code = line.substr(codeStart, digitsEnd - codeStart);
    diagnostic.text = Trim(line.substr(colon + 1));
    return true;
}

// "(line)" or "(line,col)" then ':' at `open`; `rest` is where the text after the colon starts.
bool ParsePosition(const std::string& line, size_t open, Position& position, size_t& rest) {
    size_t pos = open + 1;
    size_t end = SkipDigits(line, pos);
    if (end == pos) {
        return false;
    }
    position.line = ToNumber(line.substr(pos, end - pos));
    position.column = -1;
    if (end < line.size() && line[end] == ',') {
        pos = end + 1;
        end = SkipDigits(line, pos);
        if (end == pos) {
            return false;
        }
        position.column = ToNumber(line.substr(pos, end - pos));
    }
    if (end >= line.size() || line[end] != ')') {
        return false;
    }
    const size_t colon = SkipBlanks(line, end + 1);
    if (colon >= line.size() || line[colon] != ':') {
        return false;
    }
    rest = SkipBlanks(line, colon + 1);
    return true;
}

// The compiler reports the position of these syntax errors as the number of
// characters before the token; every other message counts from 1.
bool CountsFromZero(const std::string& code) {
    static const char* const kCodes[] = {"CS0839", "CS1001", "CS1004", "CS1041", "CS1524", "CS1525"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

int UserColumn(const std::string& code, int column) {
    if (column < 0 || column == INT_MAX) {
        return column;
    }
    if (column == 0 || CountsFromZero(code)) {
        return column + 1;
    }
    return column;
}

} // namespace

ScriptReferences ExtractReferences(const std::string& source) {
    ScriptReferences extracted;
    std::string& out = extracted.source;
    out.reserve(source.size());

    size_t pos = 0;
    static const std::string bom = "\xEF\xBB\xBF";
    // The byte order mark is copied and stepped over; otherwise a first line with `#r` would not
    // begin with '#' and would end the search.
    if (source.compare(0, bom.size(), bom) == 0) {
        out += bom;
        pos = bom.size();
    }
    while (pos < source.size()) {
        const size_t newline = source.find('\n', pos);
        const size_t end = newline == std::string::npos ? source.size() : newline;
        const std::string line = source.substr(pos, end - pos);
        const std::string trimmed = Trim(line);
        std::string name;
        if (trimmed.empty()) {
            out += line;
        } else if (ParseReferenceLine(trimmed, name)) {
            extracted.references.push_back(name);
            // Trimming dropped the carriage return from the parsed text, so it is put back to keep
            // the CRLF ending.
            if (!line.empty() && line.back() == '\r') {
                out += '\r';
            }
        } else {
            break;
        }
        if (newline == std::string::npos) {
            pos = source.size();
            break;
        }
        out += '\n';
        pos = newline + 1;
    }
    // After a break, pos is still at the start of the line that stopped the loop, so that line is
    // copied too. At the end of the source this appends nothing.
    out.append(source, pos, std::string::npos);
    return extracted;
}

bool ParseCompilerLine(const std::string& rawLine, DotNetRoslynCompileResult& result) {
    // "file(line,col): kind CODE: text", "kind CODE: text" or "file(line,col): text".
    const std::string line = Trim(rawLine);
    Diagnostic diagnostic;
    if (ParseKindAndCode(line, 0, diagnostic)) {
        result.AddMessage(diagnostic.kind, diagnostic.text, -1, -1, diagnostic.code, std::string());
        return true;
    }
    bool located = false;
    std::string locatedFile;
    Position locatedPosition;
    std::string locatedText;
    for (size_t open = line.find('(', 1); open != std::string::npos; open = line.find('(', open + 1)) {
        Position position;
        size_t rest = 0;
        if (!ParsePosition(line, open, position, rest)) {
            continue;
        }
        if (ParseKindAndCode(line, rest, diagnostic)) {
            result.AddMessage(diagnostic.kind, diagnostic.text, position.line,
                              UserColumn(diagnostic.code, position.column), diagnostic.code, line.substr(0, open));
            return true;
        }
        if (!located) {
            located = true;
            locatedFile = line.substr(0, open);
            locatedPosition = position;
            locatedText = Trim(line.substr(rest));
        }
    }
    if (located) {
        result.AddMessage(DotNetRoslynCompileMessageKindConstants::Info, locatedText, locatedPosition.line,
                          UserColumn(std::string(), locatedPosition.column), std::string(), locatedFile);
    }
    return located;
}

namespace {

// Characters (not bytes) in each line of a UTF-8 text.
std::vector<int> LineLengths(const std::string& text) {
    std::vector<int> lengths(1, 0);
    for (const char c : text) {
        if (c == '\n') {
            lengths.push_back(0);
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++lengths.back();
        }
    }
    return lengths;
}

} // namespace

void ParseCompilerOutput(const std::string& output, const std::string& printedFile, const std::string& sourceFile,
                         const std::string& source, DotNetRoslynCompileResult& result) {
    DotNetRoslynCompileResult parsed;
    ParseCompilerOutput(output, parsed);
    const std::vector<int> lengths = LineLengths(source);
    for (size_t i = 0; i < parsed.Messages().size(); ++i) {
        const bool inSource = parsed.MessagesFiles()[i] == printedFile;
        const int line = parsed.MessagesLines()[i];
        int column = parsed.MessagesColumns()[i];
        // Past the end of its line (the end of the file, say): the place just after the line's last character.
        if (inSource && line >= 1 && static_cast<size_t>(line) <= lengths.size() &&
            column > lengths[static_cast<size_t>(line) - 1] + 1) {
            column = lengths[static_cast<size_t>(line) - 1] + 1;
        }
        result.AddMessage(parsed.MessagesKinds()[i], parsed.Messages()[i], line, column, parsed.MessagesCodes()[i],
                          inSource ? sourceFile : parsed.MessagesFiles()[i]);
    }
}

// Adds to the messages already in result without clearing them. Unrecognised lines are dropped,
// and a last line without a newline is still parsed.
void ParseCompilerOutput(const std::string& output, DotNetRoslynCompileResult& result) {
    size_t pos = 0;
    while (pos < output.size()) {
        size_t newline = output.find('\n', pos);
        if (newline == std::string::npos) {
            newline = output.size();
        }
        ParseCompilerLine(output.substr(pos, newline - pos), result);
        pos = newline + 1;
    }
}

} // namespace Zorvex::Plix::Scripting::Detail
