/*
 * Turns a command string into a list of commands in one pass from left to right. run() loops over
 * parseCommand(), which hands a parameter list to parseParameters() and parseParameter(); all of
 * them move the same cursor, pos_. A refusal goes into refusal_, and false then passes up through
 * the callers to run(), which drops the commands already collected: the result is the whole list
 * or a reason.
 */
#include "progman/commands.h"

namespace corv::progman {

namespace {

bool isBlank(QChar c) { return c == ' ' || c == '\t'; }
bool isSpace(QChar c) { return isBlank(c) || c == '\r' || c == '\n'; }
// ASCII only: isLetterOrNumber() alone would also accept letters and digits of other scripts.
bool isNameChar(QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber() || c == '_'); }

// A cursor over the text; every method either consumes what it names or
// records the refusal and returns false.
class Parser {
public:
    explicit Parser(const QString& text) : text_(text) {}

    Result<QList<Command>> run()
    {
        QList<Command> commands;
        skip(isSpace);
        // Ends for any text: a command that parses has consumed at least its '[', and one that
        // does not has set refusal_.
        while (pos_ < text_.size() && refusal_.isEmpty()) {
            Command command;
            if (parseCommand(command))
                commands << command;
            skip(isSpace);
        }
        if (refusal_.isEmpty() && commands.isEmpty())
            refusal_ = "no command";
        if (!refusal_.isEmpty())
            return Failure{refusal_};
        return commands;
    }

private:
    bool parseCommand(Command& command)
    {
        if (!expect('['))
            return false;
        skip(isBlank);
        const qsizetype start = pos_;
        skip(isNameChar);
        if (pos_ == start)
            return fail("command name expected");
        command.name = text_.mid(start, pos_ - start);
        skip(isBlank);
        if (peek('(')) {
            ++pos_;
            if (!parseParameters(command.parameters))
                return false;
            skip(isBlank);
        }
        return expect(']');
    }

    // After '(': parameters up to and including ')'.
    bool parseParameters(QStringList& parameters)
    {
        skip(isBlank);
        // Tested before the loop, which would read "()" as one empty parameter.
        if (peek(')')) {
            ++pos_;
            return true;
        }
        for (;;) {
            QString parameter;
            if (!parseParameter(parameter))
                return false;
            parameters << parameter;
            if (peek(',')) {
                ++pos_;
                continue;
            }
            return expect(')');
        }
    }

    bool parseParameter(QString& parameter)
    {
        skip(isBlank);
        if (peek('"')) {
            const qsizetype close = text_.indexOf('"', pos_ + 1);
            if (close < 0)
                return fail("unterminated quotes");
            parameter = text_.mid(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            // Blanks only: other text after the closing quote, as in "a"b, meets expect(')') in
            // parseParameters() and is refused.
            skip(isBlank);
            return true;
        }
        const qsizetype start = pos_;
        // Brackets and line breaks do not end a bare parameter. Without its ')' it runs on to a
        // later ',' or ')', or to the end of the text, where expect(')') refuses it.
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ')')
            ++pos_;
        qsizetype end = pos_;
        while (end > start && isBlank(text_[end - 1]))
            --end;
        parameter = text_.mid(start, end - start);
        return true;
    }

    template <class Predicate> void skip(Predicate accept)
    {
        while (pos_ < text_.size() && accept(text_[pos_]))
            ++pos_;
    }

    bool peek(QChar c) const { return pos_ < text_.size() && text_[pos_] == c; }

    bool expect(QChar c)
    {
        if (!peek(c))
            return fail(QString("'%1' expected").arg(c));
        ++pos_;
        return true;
    }

    // Positions count from 1: "[Foo" fails with pos_ at 4 and reports character 5.
    bool fail(const QString& what)
    {
        refusal_ = QString("%1 at character %2").arg(what).arg(pos_ + 1);
        return false;
    }

    // A reference, not a copy: the text must outlive the parser, as it does in parseCommands().
    const QString& text_;
    qsizetype pos_ = 0;
    QString refusal_;
};

} // namespace

Result<QList<Command>> parseCommands(const QString& text) { return Parser(text).run(); }

} // namespace corv::progman
