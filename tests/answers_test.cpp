// The answer script of unattended runs, as text: how its lines become steps
// (boxes with their "first" and "then" steps, standing rules, typed text with
// its blanks, the lines refused), and which step answers each window or box
// as they come, standing rules and their limit on the same question included.
#include "tests/support/cases.h"
#include "tests/support/qtprint.h"

#include "unattended/answers.h"

#include <gtest/gtest.h>

namespace {

using corvtest::PrintTo; // the cases of its tables by name

using corv::Answers::Answerer;
using corv::Answers::Question;
using corv::Answers::Step;

// "box Install OK", "form Install type Txt_Dest|c:\a  b", with a box's own
// steps as "first(...)" and "then(...)".
QString stepText(const Step& step)
{
    // Arguments are joined with '|' so that blanks inside one stay distinguishable from the gap
    // between two: "Txt_Dest|c:\my  dir" is two arguments, the second with two blanks of its own.
    QString text = QString(step.box ? "box " : "form ") + step.window + ' ' + step.verb;
    if (!step.args.isEmpty())
        text += ' ' + step.args.join('|');
    // A step without steps of its own adds nothing here, so a plain box prints as "box Install OK"
    // and an expected text with no brackets also proves that both lists are empty.
    for (const auto& [label, owned] : {std::pair{"first", &step.first}, std::pair{"then", &step.then}}) {
        if (owned->empty())
            continue;
        QStringList inner;
        for (const Step& s : *owned)
            inner << stepText(s);
        // Both values go into a single arg call, which replaces them in one pass; with chained
        // calls, a %2 or the like inside the first value would be taken for a place marker.
        text += QString(" %1(%2)").arg(label, inner.join(", "));
    }
    return text;
}

// Keeps the order of the steps, so comparing the resulting lists also checks the order in which
// the parser stored them.
QStringList stepTexts(const auto& steps)
{
    QStringList texts;
    for (const Step& step : steps)
        texts << stepText(step);
    return texts;
}

// The expected steps and standing rules are written in the form stepText gives. An empty list is a
// check too: it demands that the parser put nothing there.
struct ParseCase {
    const char* name;
    QString script;
    QStringList steps;
    QStringList standing;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsEachLineAsAStep)
{
    const ParseCase& c = GetParam();
    const corv::Answers::Parsed parsed = corv::Answers::parse(c.script);
    // The error is checked without stopping the test, so a failing case also shows which steps
    // were read.
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(stepTexts(parsed.script.steps), c.steps);
    EXPECT_EQ(stepTexts(parsed.script.standing), c.standing);
}

// Some expectations are easy to misread. In DiskChange the word "insert" is dropped and the rest
// become two arguments, "a" and "disk2;disk3". Typed text keeps the blanks inside it but loses the
// one at the line's end. After "first" or "then", the form lines belong to the box until the next
// msgbox or always line: in AStandingRuleEndsTheBoxsOwnSteps, List1 is logged as the box's own
// step, while the Text1 line after the rule is a step of the script again.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ParseTable,
    ::testing::Values(
        ParseCase{"BoxAnswer", "msgbox Install -> OK\n", {"box Install OK"}, {}},
        ParseCase{"TitleWithBlanksAndMarks", "msgbox CANCEL??? -> No\nmsgbox Error creating SubDirectory -> OK",
                  {"box CANCEL??? No", "box Error creating SubDirectory OK"}, {}},
        ParseCase{"DiskChange", "msgbox Corvane.EXE Setup -> OK insert a disk2;disk3\n",
                  {"box Corvane.EXE Setup OK a|disk2;disk3"}, {}},
        ParseCase{"TypedTextKeepsItsBlanks", "form Install type Txt_Dest c:\\my  dir \n",
                  {"form Install type Txt_Dest|c:\\my  dir"}, {}},
        ParseCase{"TypedTextBeyondAscii", QString("form Install type Txt_Dest c:\\") + QChar(0xfc) + "mlaut",
                  {QString("form Install type Txt_Dest|c:\\") + QChar(0xfc) + "mlaut"}, {}},
        ParseCase{"FormVerbs", "form Install click Option2\nform Install key Alt+S\nform Warn close\n",
                  {"form Install click Option2", "form Install key Alt+S", "form Warn close"}, {}},
        ParseCase{"CommentsAndEmptyLinesSkipped", "# answers\n\n   \nmsgbox Install -> OK\n  # more\n",
                  {"box Install OK"}, {}},
        ParseCase{"ThenStepsBelongToTheirBox",
                  "form Install key Escape\nmsgbox CANCEL??? -> No then\nform Install log Txt_Dest\n"
                  "form Install key Return\nmsgbox Install -> OK\n",
                  {"form Install key Escape",
                   "box CANCEL??? No then(form Install log Txt_Dest, form Install key Return)", "box Install OK"},
                  {}},
        ParseCase{"FirstStepsBelongToTheirBox", "msgbox Install -> OK first\nform Install log List1\n",
                  {"box Install OK first(form Install log List1)"}, {}},
        ParseCase{"AStandingRuleEndsTheBoxsOwnSteps",
                  "msgbox Install -> OK first\nform Install log List1\nalways msgbox * -> OK\nform Install log Text1\n",
                  {"box Install OK first(form Install log List1)", "form Install log Text1"}, {"box * OK"}},
        ParseCase{"StandingRuleWithOwnSteps", "always msgbox Disk -> OK then\nform Install log List1\n", {},
                  {"box Disk OK then(form Install log List1)"}},
        ParseCase{"StandingRulesKeptApart", "always form Warn click Cmd_Warn(1)\nmsgbox Install -> OK\n",
                  {"box Install OK"}, {"form Warn click Cmd_Warn(1)"}}),
    corvtest::CaseName());

struct RefusedCase {
    const char* name;
    QString script;
    QString error;
};

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

// A refusal is total: in NoArrow the first line is valid, yet no step of it may remain, so a
// caller cannot run half a script.
TEST_P(RefusedTable, NamesTheFirstLineItCannotRead)
{
    const corv::Answers::Parsed parsed = corv::Answers::parse(GetParam().script);
    EXPECT_EQ(parsed.error, GetParam().error);
    EXPECT_TRUE(parsed.script.steps.empty());
    EXPECT_TRUE(parsed.script.standing.empty());
}

// The messages quote the line without its outer blanks: "always " with a blank at the end is
// reported as "unknown step: always".
INSTANTIATE_TEST_SUITE_P(
    Scripts, RefusedTable,
    ::testing::Values(RefusedCase{"NoArrow", "msgbox Install -> OK\nmsgbox Install OK\n",
                                  "no \" -> \" in: msgbox Install OK"},
                      RefusedCase{"FormWithoutVerb", "form Install\n", "too short: form Install"},
                      RefusedCase{"UnknownWord", "click Install Cmd_Start\n", "unknown step: click Install Cmd_Start"},
                      RefusedCase{"AlwaysAlone", "always \n", "unknown step: always"}),
    corvtest::CaseName());

// What the answerer does with one window: the step's text, or "unanswered: ...".
QString answered(Answerer& answerer, const Question& question)
{
    // The choice holds either a step or the reason for having none. The prefix lets both share one
    // list of expected texts without being confused.
    const corv::Answers::Choice choice = answerer.answer(question);
    return choice.step ? stepText(*choice.step) : "unanswered: " + choice.unanswered;
}

// One button is the default because the count matters to the rules: "always msgbox *" answers a
// box with a single button, but not one with two.
Question box(const QString& title, const QString& text, int buttons = 1)
{
    return {.box = true, .window = title, .said = text, .buttons = buttons};
}

// For a form, the text in `said` is the whole description and comes back word for word when
// unanswered, whereas for a box the answerer puts the title in front of it.
Question form(const QString& name, const QString& said) { return {.box = false, .window = name, .said = said}; }

// Questions and answers pair up by position, so both lists need the same length.
struct AnswerCase {
    const char* name;
    QString script;
    std::vector<Question> asked;
    QStringList answers;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, AnswersEachWindowAsItComes)
{
    const AnswerCase& c = GetParam();
    const corv::Answers::Parsed parsed = corv::Answers::parse(c.script);
    // Stops the case here, since answers drawn from a script that was refused would say nothing
    // about the answerer.
    ASSERT_EQ(parsed.error, "");
    // One answerer serves all the questions of a case, as it carries the place in the script and
    // the count of repeated questions from one to the next.
    Answerer answerer(parsed.script);
    QStringList answers;
    for (const Question& question : c.asked)
        answers << answered(answerer, question);
    EXPECT_EQ(answers, c.answers);
}

// Shared by the cases on the limit, because only a question with the same text counts as asked
// again.
const Question DiskPrompt = box("Corvane.EXE Setup", "Please insert disk 2", 2);
const QString WarnSays = "the window Warn \"Overwrite Warning!\": File already exist!";

// Scripted steps go before standing rules, wherever they stand in the script. In the last case the
// first prompt takes the scripted Cancel although the rule is written above it; the rule then
// answers prompts two to four, its full three, and the fifth is given up. In
// AStepForAnotherWindowWaits the rule answers the box Other, and the step for Install stays in
// place for the box after it.
INSTANTIATE_TEST_SUITE_P(
    Runs, AnswerTable,
    ::testing::Values(
        AnswerCase{"StepsInOrder",
                   "msgbox QUOL Disclaimer -> Yes\nmsgbox Install -> OK\n",
                   {box("QUOL Disclaimer", "Warning", 2), box("Install", "Installation succesfull!")},
                   {"box QUOL Disclaimer Yes", "box Install OK"}},
        AnswerCase{"NoStepAndNoRule",
                   "msgbox Install -> OK\n",
                   {box("Error creating SubDirectory", "Directory's name exceeded 8 characters"),
                    form("Warn", WarnSays)},
                   {"unanswered: the box \"Error creating SubDirectory\": Directory's name exceeded 8 characters",
                    "unanswered: " + WarnSays}},
        AnswerCase{"AStepForAnotherWindowWaits",
                   "msgbox Install -> OK\nalways msgbox Other -> Cancel\n",
                   {box("Other", "?", 2), box("Install", "done")},
                   {"box Other Cancel", "box Install OK"}},
        AnswerCase{"StarRuleOnlyForOneButton",
                   "always msgbox * -> OK\n",
                   {box("Note", "read this"), box("CANCEL???", "Are you sure you want to cancel install?", 2)},
                   {"box * OK", "unanswered: the box \"CANCEL???\": Are you sure you want to cancel install?"}},
        // The limit: a standing rule answers the same question three times
        // in a row; the fourth time the run gives up on it.
        AnswerCase{"SameQuestionAFourthTime",
                   "always msgbox Corvane.EXE Setup -> OK\n",
                   {DiskPrompt, DiskPrompt, DiskPrompt, DiskPrompt},
                   {"box Corvane.EXE Setup OK", "box Corvane.EXE Setup OK", "box Corvane.EXE Setup OK",
                    "unanswered: the box \"Corvane.EXE Setup\", asked again: Please insert disk 2"}},
        AnswerCase{"SameWindowShownAFourthTime",
                   "always form Warn click Cmd_Warn(1)\n",
                   {form("Warn", WarnSays), form("Warn", WarnSays), form("Warn", WarnSays), form("Warn", WarnSays)},
                   {"form Warn click Cmd_Warn(1)", "form Warn click Cmd_Warn(1)", "form Warn click Cmd_Warn(1)",
                    "unanswered: " + WarnSays + ", shown again"}},
        // The overwrite window names another file each time: a new question.
        AnswerCase{"ANewTextIsANewQuestion",
                   "always form Warn click Cmd_Warn(1)\n",
                   {form("Warn", WarnSays + " a"), form("Warn", WarnSays + " b"), form("Warn", WarnSays + " c"),
                    form("Warn", WarnSays + " d"), form("Warn", WarnSays + " e")},
                   {"form Warn click Cmd_Warn(1)", "form Warn click Cmd_Warn(1)", "form Warn click Cmd_Warn(1)",
                    "form Warn click Cmd_Warn(1)", "form Warn click Cmd_Warn(1)"}},
        AnswerCase{"AScriptedStepInBetweenStartsTheCountAgain",
                   "always msgbox Corvane.EXE Setup -> OK\nmsgbox Corvane.EXE Setup -> Cancel\n",
                   {DiskPrompt, DiskPrompt, DiskPrompt, DiskPrompt, DiskPrompt},
                   {"box Corvane.EXE Setup Cancel", "box Corvane.EXE Setup OK", "box Corvane.EXE Setup OK",
                    "box Corvane.EXE Setup OK",
                    "unanswered: the box \"Corvane.EXE Setup\", asked again: Please insert disk 2"}}),
    corvtest::CaseName());

TEST(Answerer, AFormsConsecutiveStepsAreTakenTogetherUntilAnotherWindows)
{
    // Both a form and a box are called Install here, so the test also shows that the kind of
    // window counts and not just its name.
    const corv::Answers::Parsed parsed = corv::Answers::parse(
        "form Install type Txt_Dest c:\\x\nform Install click Cmd_Start\nmsgbox Install -> OK\nform Install log List1\n");
    Answerer answerer(parsed.script);
    EXPECT_EQ(answered(answerer, form("Install", "the window Install")), "form Install type Txt_Dest|c:\\x");
    // The call itself takes the click on Cmd_Start out of the script, which is why the same call
    // on the next line finds the box's step in front.
    ASSERT_TRUE(answerer.nextFor("Install"));
    EXPECT_FALSE(answerer.nextFor("Install")); // the box comes first
    EXPECT_EQ(answered(answerer, box("Install", "Installation succesfull!")), "box Install OK");
    // Asking for another window must not use up the step in front: the log step is still there for
    // Install below.
    EXPECT_FALSE(answerer.nextFor("Wait"));
    // Kept in a variable because the call consumes the step, so asking a second time for its text
    // would find nothing.
    const auto last = answerer.nextFor("Install");
    ASSERT_TRUE(last);
    EXPECT_EQ(stepText(*last), "form Install log List1");
}

} // namespace
