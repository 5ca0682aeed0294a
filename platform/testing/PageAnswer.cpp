/*
 * Turns recorded callback scripts back into values by searching for the separators around each
 * argument, from both ends of the script.
 */
#include "platform/testing/PageAnswer.h"

#include "platform/testing/FakeWebViewEngine.h"

namespace tsr::testing {

std::optional<PageAnswer> parseCallbackScript(const std::string& script)
{
    static const std::string prefix = "tessara.require('tessara/exec').nativeCallback('";
    const auto start = script.find(prefix);
    if (start == std::string::npos)
        return std::nullopt;
    PageAnswer answer;
    const auto idStart = start + prefix.size();
    const auto quote = script.find("',", idStart);
    const auto statusEnd = quote == std::string::npos ? std::string::npos : script.find(',', quote + 2);
    const auto tail = script.rfind(", 1)");
    // The message may hold commas itself, so the end is found backwards. In
    // "nativeCallback('a',1,[2,3],0, 1)" the status ends at the first comma after the id, the keep
    // flag starts at the last comma before ", 1)", and [2,3] is left between them.
    const auto keepComma = tail == std::string::npos || tail == 0 ? std::string::npos : script.rfind(',', tail - 1);
    if (statusEnd == std::string::npos || keepComma == std::string::npos || keepComma <= statusEnd)
        return std::nullopt;
    answer.callbackId = script.substr(idStart, quote - idStart);
    answer.status = std::stoi(script.substr(quote + 2, statusEnd - quote - 2));
    answer.keepCallback = script.substr(keepComma + 1, tail - keepComma - 1) == "1";
    answer.message = Value::parse(script.substr(statusEnd + 1, keepComma - statusEnd - 1), nullptr, false);
    return answer;
}

std::vector<PageAnswer> takePageAnswers(FakeWebViewEngine& engine)
{
    std::vector<PageAnswer> answers;
    for (const auto& script : engine.scripts()) {
        if (auto answer = parseCallbackScript(script))
            answers.push_back(std::move(*answer));
    }
    engine.clearScripts();
    // Answering comes after clearing, so scripts that the completions evaluate stay recorded for
    // the next call.
    engine.answerAllWithNull();
    return answers;
}

} // namespace tsr::testing
