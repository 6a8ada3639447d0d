/*
 * Feeds text in the format of the mcs compiler to the parser and checks the messages that come
 * back, without running a compiler. ParseCompilerLine turns one line into one message, and
 * ParseCompilerOutput does the same for a whole run; both append to a DotNetRoslynCompileResult,
 * whose parallel lists share an index. ExtractReferences works in the other direction, on a script
 * before it is compiled: it takes the leading #r lines out but keeps their line breaks. Line
 * numbers reported later therefore still fit the script as it was written.
 */
#include "CompilerText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Zorvex::Plix::Scripting;
using Kind = DotNetRoslynCompileMessageKindConstants;

// One compiler line and the message it has to become. A lineNumber or column of -1 means that the
// line gives no such position; an empty code or file means that it names none.
struct LineCase {
    std::string line;
    Kind kind;
    int lineNumber;
    int column;
    std::string code;
    std::string file;
    std::string text;
};

// Whether a column is shifted depends on the error. CS1525, CS1001 and CS1041 at columns 6, 5 and
// 10 become 7, 6 and 11, while CS1519 at column 5 stays 5 although its text also begins with
// "Unexpected symbol". The `dir(1)/s.cs(2,3)` case pins down which parentheses hold the position:
// neither the ones inside the path nor the `f(1,2)` in the message text may be taken for it.
TEST(CompilerTextTest, ParsesDiagnosticLines) {
    const std::vector<LineCase> cases = {
        // Syntax errors come 0-based from the compiler.
        {"/tmp/a b/s.cs(8,6): error CS1525: Unexpected symbol `return'", Kind::Error, 8, 7, "CS1525", "/tmp/a b/s.cs",
         "Unexpected symbol `return'"},
        {"s.cs(1,47): warning CS0219: The variable `y' is assigned but its value is never used", Kind::Warn, 1, 47,
         "CS0219", "s.cs", "The variable `y' is assigned but its value is never used"},
        {"error CS2001: Source file `nothere.cs' could not be found", Kind::Error, -1, -1, "CS2001", "",
         "Source file `nothere.cs' could not be found"},
        {"warning CS8029: Compatibility: Use -r:LIBRARY instead of -r:LIBRARY.dll", Kind::Warn, -1, -1, "CS8029", "",
         "Compatibility: Use -r:LIBRARY instead of -r:LIBRARY.dll"},
        {"s.cs(3,1): info CS0000: note", Kind::Info, 3, 1, "CS0000", "s.cs", "note"},
        {"s.cs(3,1): hidden CS8019: unnecessary using", Kind::Hidden, 3, 1, "CS8019", "s.cs", "unnecessary using"},
        {"s.cs(12): error CS1002: ; expected\r", Kind::Error, 12, -1, "CS1002", "s.cs", "; expected"},
        {"dir(1)/s.cs(2,3): error CS0103: The name `f(1,2)' does not exist", Kind::Error, 2, 3, "CS0103",
         "dir(1)/s.cs", "The name `f(1,2)' does not exist"},
        {"s.cs(5,10): (Location of the symbol related to previous error)", Kind::Info, 5, 10, "", "s.cs",
         "(Location of the symbol related to previous error)"},
        {"s.cs(2,5): error CS1001: Unexpected symbol `{', expecting identifier", Kind::Error, 2, 6, "CS1001", "s.cs",
         "Unexpected symbol `{', expecting identifier"},
        {"s.cs(4,10): error CS1041: Identifier expected, `class' is a keyword", Kind::Error, 4, 11, "CS1041", "s.cs",
         "Identifier expected, `class' is a keyword"},
        {"s.cs(4,5): error CS1519: Unexpected symbol `}' in class, struct, or interface member declaration",
         Kind::Error, 4, 5, "CS1519", "s.cs", "Unexpected symbol `}' in class, struct, or interface member declaration"},
        {"s.cs(6,0): error CS1029: #error: 'boom'", Kind::Error, 6, 1, "CS1029", "s.cs", "#error: 'boom'"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        DotNetRoslynCompileResult result;
        ASSERT_TRUE(Detail::ParseCompilerLine(c.line, result));
        // Fatal on purpose: the reads at index 0 below need a message to be there.
        ASSERT_EQ(result.Messages().size(), 1u);
        EXPECT_EQ(result.MessagesKinds()[0], c.kind);
        EXPECT_EQ(result.MessagesLines()[0], c.lineNumber);
        EXPECT_EQ(result.MessagesColumns()[0], c.column);
        EXPECT_EQ(result.MessagesCodes()[0], c.code);
        EXPECT_EQ(result.MessagesFiles()[0], c.file);
        EXPECT_EQ(result.Messages()[0], c.text);
    }
}

// Summary lines, blank lines and stray text have to be turned down without adding anything to the
// result. "errors CS12" shows that the kind must match as a whole word, since it merely starts
// with "error".
TEST(CompilerTextTest, IgnoresLinesThatAreNoDiagnostics) {
    for (const std::string line : {"", "   ", "Compilation failed: 1 error(s), 0 warnings",
                                   "Compilation succeeded - 3 warning(s)", "Unhandled Exception:",
                                   "errors CS12: not a kind"}) {
        SCOPED_TRACE(line);
        DotNetRoslynCompileResult result;
        EXPECT_FALSE(Detail::ParseCompilerLine(line, result));
        EXPECT_TRUE(result.Messages().empty());
    }
}

// Five lines give four messages, because the "Compilation failed" summary is dropped without
// leaving a gap in the lists. The last line has no line break and must still be read.
TEST(CompilerTextTest, ParsesWholeOutputInOrder) {
    const std::string output = "a.cs(1,33): error CS0111: A member `C.M()' is already defined\n"
                               "a.cs(1,16): (Location of the symbol related to previous error)\n"
                               "a.cs(2,5): warning CS0168: The variable `q' is declared but never used\n"
                               "Compilation failed: 1 error(s), 1 warnings\n"
                               "error CS0006: Metadata file `M.dll' could not be found";
    DotNetRoslynCompileResult result;
    Detail::ParseCompilerOutput(output, result);
    EXPECT_EQ(result.MessagesCodes(), (std::vector<std::string>{"CS0111", "", "CS0168", "CS0006"}));
    EXPECT_EQ(result.MessagesKinds(), (std::vector<Kind>{Kind::Error, Kind::Info, Kind::Warn, Kind::Error}));
    EXPECT_EQ(result.MessagesLines(), (std::vector<int>{1, 1, 2, -1}));
    EXPECT_EQ(result.MessagesColumns(), (std::vector<int>{33, 16, 5, -1}));
    EXPECT_EQ(result.MessagesFiles().size(), 4u);
    EXPECT_EQ(result.Messages().size(), 4u);
    // Parsing leaves the success flag alone, so it keeps the false of a newly constructed result.
    EXPECT_FALSE(result.CompileSuccess());
}

// This overload also takes the source's name as the compiler prints it, the path to report in its
// place, and the source text, which bounds the columns. An end-of-file error can carry a column
// far beyond the line it names.
TEST(CompilerTextTest, MessagesOfTheSourceNameItsPathAndStayInsideItsLines) {
    const std::string output = "./s.cs(2,246): error CS1525: Unexpected symbol `end-of-file'\n"
                               "./s.cs(1,3): error CS0103: The name `zz' does not exist\n"
                               "/d/other.cs(2,246): error CS1525: Unexpected symbol `end-of-file'\n"
                               "./s.cs(9,246): error CS1525: Unexpected symbol `end-of-file'\n"
                               "error CS0006: Metadata file `M.dll' could not be found\n";
    DotNetRoslynCompileResult result;
    // Line 2 holds three characters, one of them written as two bytes.
    Detail::ParseCompilerOutput(output, "./s.cs", "/d/s.cs", "class A {\r\n  \xC3\xA9\n", result);
    EXPECT_EQ(result.MessagesColumns(), (std::vector<int>{4, 3, 247, 247, -1}));
    EXPECT_EQ(result.MessagesLines(), (std::vector<int>{2, 1, 2, 9, -1}));
    EXPECT_EQ(result.MessagesFiles(), (std::vector<std::string>{"/d/s.cs", "/d/s.cs", "/d/other.cs", "/d/s.cs", ""}));
}

// A script, what must be left of it for the compiler, and the names taken out, in order of
// appearance.
struct ReferenceCase {
    std::string name;
    std::string source;
    std::string expectedSource;
    std::vector<std::string> expectedReferences;
};

// A reference line is emptied rather than removed, and its own ending is kept, whether LF or CRLF.
// The search passes over blank lines and ends at the first other line, so a later #r stays in the
// text. A malformed #r stays as well, which leaves it to the compiler to report.
TEST(CompilerTextTest, ExtractsLeadingReferenceLines) {
    const std::vector<ReferenceCase> cases = {
        {"none", "class A {}\n", "class A {}\n", {}},
        {"one", "#r \"X.dll\"\nclass A {}\n", "\nclass A {}\n", {"X.dll"}},
        {"blank lines and indentation", "\n  \n\t#r   \"X.dll\"  \n\n#r \"sub/Y.dll\"\nclass A {}",
         "\n  \n\n\n\nclass A {}", {"X.dll", "sub/Y.dll"}},
        {"crlf endings", "#r \"X.dll\"\r\n#r \"Y.dll\"\r\nclass A {}\r\n", "\r\n\r\nclass A {}\r\n",
         {"X.dll", "Y.dll"}},
        {"byte order mark", "\xEF\xBB\xBF#r \"X.dll\"\nclass A {}", "\xEF\xBB\xBF\nclass A {}", {"X.dll"}},
        {"only a reference without newline", "#r \"X.dll\"", "", {"X.dll"}},
        {"stops at the first code line", "#r \"X.dll\"\nusing System;\n#r \"Y.dll\"\n",
         "\nusing System;\n#r \"Y.dll\"\n", {"X.dll"}},
        {"comment ends the header", "// note\n#r \"X.dll\"\n", "// note\n#r \"X.dll\"\n", {}},
        {"region is no reference", "#region R\n#endregion\n", "#region R\n#endregion\n", {}},
        {"unquoted stays for the compiler", "#r X.dll\nclass A {}", "#r X.dll\nclass A {}", {}},
        {"trailing text stays for the compiler", "#r \"X.dll\" junk\n", "#r \"X.dll\" junk\n", {}},
        {"empty name stays for the compiler", "#r \"\"\n", "#r \"\"\n", {}},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Detail::ScriptReferences extracted = Detail::ExtractReferences(c.source);
        EXPECT_EQ(extracted.source, c.expectedSource);
        EXPECT_EQ(extracted.references, c.expectedReferences);
    }
}

// AddMessage must add one entry to each list even for a message without a position or file. A
// skipped value would shift later entries against their messages.
TEST(CompilerTextTest, ResultKeepsMessagesAligned) {
    DotNetRoslynCompileResult empty;
    EXPECT_FALSE(empty.CompileSuccess());
    EXPECT_TRUE(empty.Messages().empty());
    EXPECT_TRUE(DotNetRoslynCompileResult(true).CompileSuccess());
    EXPECT_TRUE(DotNetRoslynCompileResult(true).MessagesKinds().empty());

    DotNetRoslynCompileResult result(true);
    result.AddMessage(Kind::Warn, "w", 3, 4, "CS0168", "a.cs");
    result.AddMessage(Kind::Error, "e", -1, -1, "CS0006", "");
    EXPECT_EQ(result.Messages(), (std::vector<std::string>{"w", "e"}));
    EXPECT_EQ(result.MessagesLines(), (std::vector<int>{3, -1}));
    EXPECT_EQ(result.MessagesFiles(), (std::vector<std::string>{"a.cs", ""}));
    // The flag is independent of the messages: adding an error above did not change it, so whoever
    // fills a result has to set it.
    result.setCompileSuccess(false);
    EXPECT_FALSE(result.CompileSuccess());
    result.ClearMessages();
    // All six lists are checked, as one left uncleared would misalign the next message added.
    for (size_t size : {result.Messages().size(), result.MessagesKinds().size(), result.MessagesLines().size(),
                        result.MessagesColumns().size(), result.MessagesCodes().size(),
                        result.MessagesFiles().size()}) {
        EXPECT_EQ(size, 0u);
    }
}

} // namespace
