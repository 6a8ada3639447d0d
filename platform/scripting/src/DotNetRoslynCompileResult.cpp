/*
 * Collects the outcome of a compile as a success flag and six parallel lists of messages. Index i
 * in each list describes the same message, so entries are added and cleared only for all lists
 * together.
 */
#include <plix/Scripting/DotNetRoslynCompileResult.hpp>

namespace Zorvex::Plix::Scripting {

DotNetRoslynCompileResult::DotNetRoslynCompileResult() = default;

// Sets the flag alone; the message lists start empty.
DotNetRoslynCompileResult::DotNetRoslynCompileResult(bool success) : success_(success) {}

bool DotNetRoslynCompileResult::CompileSuccess() const { return success_; }

void DotNetRoslynCompileResult::setCompileSuccess(bool success) { success_ = success; }

// The only place that adds entries. A new list must get its push_back here and its clear in
// ClearMessages, or the indexes drift apart.
void DotNetRoslynCompileResult::AddMessage(DotNetRoslynCompileMessageKindConstants kind, const std::string& text,
                                           int line, int column, const std::string& code,
                                           const std::string& file) {
    messages_.push_back(text);
    kinds_.push_back(kind);
    lines_.push_back(line);
    columns_.push_back(column);
    codes_.push_back(code);
    files_.push_back(file);
}

// Leaves the success flag as it is.
void DotNetRoslynCompileResult::ClearMessages() {
    messages_.clear();
    kinds_.clear();
    lines_.clear();
    columns_.clear();
    codes_.clear();
    files_.clear();
}

// Reading one message means using the same index in each getter.
const std::vector<std::string>& DotNetRoslynCompileResult::Messages() const { return messages_; }

const std::vector<DotNetRoslynCompileMessageKindConstants>& DotNetRoslynCompileResult::MessagesKinds() const {
    return kinds_;
}

const std::vector<int>& DotNetRoslynCompileResult::MessagesLines() const { return lines_; }
const std::vector<int>& DotNetRoslynCompileResult::MessagesColumns() const { return columns_; }
const std::vector<std::string>& DotNetRoslynCompileResult::MessagesCodes() const { return codes_; }
const std::vector<std::string>& DotNetRoslynCompileResult::MessagesFiles() const { return files_; }

} // namespace Zorvex::Plix::Scripting
