#pragma once

#include <string>
#include <vector>

#include <plix/Scripting/DotNetRoslynConstants.hpp>
#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Outcome of one compile: success flag and the compiler's diagnostics in its order.
// The message vectors always have equal length; line and column are -1 when unknown.
class ZORVEX_PLIX_SCRIPTING_API DotNetRoslynCompileResult {
public:
    DotNetRoslynCompileResult();
    explicit DotNetRoslynCompileResult(bool success);

    bool CompileSuccess() const;
    void setCompileSuccess(bool success);

    void AddMessage(DotNetRoslynCompileMessageKindConstants kind, const std::string& text, int line, int column,
                    const std::string& code, const std::string& file);
    void ClearMessages();

    const std::vector<std::string>& Messages() const;
    const std::vector<DotNetRoslynCompileMessageKindConstants>& MessagesKinds() const;
    const std::vector<int>& MessagesLines() const;
    const std::vector<int>& MessagesColumns() const;
    const std::vector<std::string>& MessagesCodes() const;
    const std::vector<std::string>& MessagesFiles() const;

private:
    bool success_ = false;
    std::vector<std::string> messages_;
    std::vector<DotNetRoslynCompileMessageKindConstants> kinds_;
    std::vector<int> lines_;
    std::vector<int> columns_;
    std::vector<std::string> codes_;
    std::vector<std::string> files_;
};

} // namespace Zorvex::Plix::Scripting
