#include "platform/base/commandline.h"

#include <cstdio>

#ifndef CORV_VERSION
#error "CORV_VERSION is set by the build"
#endif

namespace corv {

namespace {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString programVersion() { return QStringLiteral(CORV_VERSION); }

CommandLine::CommandLine(QString program, QString description, QStringList synopsis, bool shortHelp)
    : program_(std::move(program)), synopsis_(std::move(synopsis))
{
    parser_->setApplicationDescription(description);
    parser_->setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser_->addOption(shortHelp ? QCommandLineOption({"h", "help"}, "Show this help and exit.")
                                 : QCommandLineOption("help", "Show this help and exit."));
    parser_->addOption({"version", "Show the version and exit."});
}

QStringList CommandLine::arguments(int argc, char** argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

std::optional<int> CommandLine::parse(const QStringList& arguments)
{
    if (!parser_->parse(arguments))
        return usageError(parser_->errorText());
    if (parser_->isSet("help")) {
        print(stdout, helpText());
        return 0;
    }
    if (parser_->isSet("version")) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

int CommandLine::usageError(const QString& message) const
{
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program_, message));
    return kUsageStatus;
}

// Qt's text with the program's own usage lines in place of its one line.
QString CommandLine::helpText() const
{
    QString qt = parser_->helpText();
    const qsizetype firstLineEnd = qt.indexOf('\n');
    QString usage;
    for (qsizetype i = 0; i < synopsis_.size(); ++i)
        usage += QStringLiteral("%1 %2 %3\n").arg(i == 0 ? "Usage:" : "   or:", program_, synopsis_[i]);
    return usage + qt.mid(firstLineEnd + 1);
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 (Corvane setup) %2\n").arg(program_, programVersion());
}

} // namespace corv
