// corvsetup-ask: the launcher's questions on a display, in a message box of
// the setup program's look. A program of its own, so that the launcher loads
// none of Qt's GUI libraries for the runs that show no window.
//
//   corvsetup-ask TEXT TYPE
//
// TYPE is the message box's type (292: Yes and No, No the default); the exit
// status is the button answered (6 Yes, 7 No), or 1 for a wrong command line.
#include "platform/base/commandline.h"
#include "platform/windows/form.h"
#include "platform/windows/msgbox.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    const QStringList arguments = corv::CommandLine::arguments(argc, argv);
    bool number = false;
    const int type = arguments.value(2).toInt(&number);
    if (arguments.size() != 3 || !number) {
        std::fprintf(stderr, "usage: corvsetup-ask TEXT TYPE (corvsetup starts it to ask before an uninstall)\n");
        return 1;
    }
    // Qt sees the launcher's name alone: the box's window is named as the
    // launcher's own was (WM_CLASS), and no word of the text is taken for
    // one of Qt's options.
    char launcherName[] = "corvsetup";
    char* qtArguments[] = {launcherName, nullptr};
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, qtArguments);
    corv::initWindowsLayer();
    return corv::MsgBox(arguments[1], type);
}
