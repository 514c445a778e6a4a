/*
 * Turns an answer script into a queue of one-time steps and a list of standing rules, then picks
 * from them for each window the driver meets. parse() hands each line to parseStep(), which
 * chooses the box or form reader, and stops at the first error. answer() looks only at the front
 * of the queue before it tries the standing rules, so a step out of order blocks those behind it.
 * nextFor() takes from the same queue.
 */
#include "unattended/answers.h"

namespace corv::Answers {

namespace {

std::optional<Step> parseBoxStep(const QString& line, Step step, QString& error)
{
    step.box = true;
    const qsizetype arrow = line.indexOf(" -> ");
    if (arrow < 0) {
        error = "no \" -> \" in: " + line;
        return std::nullopt;
    }
    step.window = line.mid(7, arrow - 7).trimmed();
    QStringList words = line.mid(arrow + 4).trimmed().split(' ', Qt::SkipEmptyParts);
    // At least two words are needed, so an answer that is itself "first" stays the answer. "OK
    // then" gives the verb "OK" and attach "then".
    if (words.size() >= 2 && (words.last() == "first" || words.last() == "then"))
        step.attach = words.takeLast();
    if (words.isEmpty()) {
        error = "no answer in: " + line;
        return std::nullopt;
    }
    step.verb = words[0];
    if (words.size() >= 3 && words[1] == "insert")
        step.args = words.mid(2);
    return step;
}

std::optional<Step> parseFormStep(const QString& line, Step step, QString& error)
{
    const QStringList words = line.split(' ');
    if (words.size() < 3) {
        error = "too short: " + line;
        return std::nullopt;
    }
    step.window = words[1];
    step.verb = words[2];
    if (step.verb == "type") {
        // The text is the rest of the line after the control's name, blanks included.
        const QString control = words.value(3);
        // The prefix is rebuilt to find where the text begins: for "form Install type Txt_Dest
        // c:\x" it is 27 characters long. Without a text, the second argument is empty.
        const qsizetype prefix = QString("form " + step.window + " type " + control + " ").size();
        step.args << control << line.mid(prefix);
    } else {
        step.args = words.mid(3);
    }
    return step;
}

std::optional<Step> parseStep(QString line, QString& error)
{
    Step step;
    line = line.trimmed();
    if (line.startsWith("always ")) {
        step.always = true;
        line = line.mid(7).trimmed();
    }
    if (line.startsWith("msgbox "))
        return parseBoxStep(line, step, error);
    if (line.startsWith("form "))
        return parseFormStep(line, step, error);
    error = "unknown step: " + line;
    return std::nullopt;
}

} // namespace

Parsed parse(const QString& text)
{
    Parsed parsed;
    // Points into one of the script's containers. Growing the standing vector can move its
    // elements, so the pointer is set again after each step added there.
    Step* attachingBox = nullptr; // a box line ending in "first" or "then"
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        auto step = parseStep(line, parsed.error);
        if (!step)
            return {{}, parsed.error};
        if (attachingBox && !step->box && !step->always) {
            (attachingBox->attach == "first" ? attachingBox->first : attachingBox->then).push_back(*step);
            continue;
        }
        Step& added = step->always ? parsed.script.standing.emplace_back(*step)
                                   : parsed.script.steps.emplace_back(*step);
        attachingBox = added.box && !added.attach.isEmpty() ? &added : nullptr;
    }
    return parsed;
}

const Step* Answerer::standingRuleFor(const Question& question) const
{
    // The first match in script order wins, so a "*" rule placed before a titled one hides it for
    // boxes with one button.
    for (const Step& rule : script_.standing)
        if (rule.box == question.box &&
            (rule.window == question.window || (question.box && rule.window == "*" && question.buttons == 1)))
            return &rule;
    return nullptr;
}

Choice Answerer::answer(const Question& question)
{
    // A form's text already starts with its name, so only a box gets its title put in front.
    auto described = [&](const QString& more) {
        return question.box ? "the box \"" + question.window + "\"" + more + question.said : question.said;
    };
    if (!script_.steps.empty() && script_.steps.front().box == question.box &&
        script_.steps.front().window == question.window) {
        lastStandingQuestion_.clear();
        Step step = script_.steps.front();
        script_.steps.pop_front();
        return {step, {}};
    }
    const Step* rule = standingRuleFor(question);
    if (!rule)
        return {std::nullopt, described(": ")};
    const QString key = question.window + '\n' + question.said;
    // Equal questions in a row count 1, 2, 3 and are answered; the fourth is not. A different
    // question starts again at 1.
    standingRepeats_ = key == lastStandingQuestion_ ? standingRepeats_ + 1 : 1;
    lastStandingQuestion_ = key;
    if (standingRepeats_ > MaxSameStandingAnswers)
        return {std::nullopt, question.box ? described(", asked again: ") : question.said + ", shown again"};
    return {*rule, {}};
}

std::optional<Step> Answerer::nextFor(const QString& form)
{
    // A step that does not fit stays queued for answer().
    if (script_.steps.empty() || script_.steps.front().box || script_.steps.front().window != form)
        return std::nullopt;
    Step step = script_.steps.front();
    script_.steps.pop_front();
    return step;
}

} // namespace corv::Answers
