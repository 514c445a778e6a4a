// corvsetup-ask: the launcher's question on a display, in a message box of
// the setup program's look (Yes and No, No the default). A program of its
// own, so that the launcher loads none of Qt's GUI libraries for the runs
// that show no window.
//
//   corvsetup-ask TEXT
//
// Exit status: 0 Yes, 1 No, 2 a wrong command line.
#include "platform/base/commandline.h"
#include "platform/windows/form.h"
#include "platform/windows/msgbox.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    const QStringList arguments = corv::CommandLine::arguments(argc, argv);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: corvsetup-ask TEXT (corvsetup starts it to ask before an uninstall)\n");
        return 2;
    }
    // Qt sees the launcher's name alone: the box's window is named as the
    // launcher's own was (WM_CLASS), and no word of the text is taken for
    // one of Qt's options.
    char launcherName[] = "corvsetup";
    char* qtArguments[] = {launcherName, nullptr};
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, qtArguments);
    corv::initWindowsLayer();
    const int answer = corv::MsgBox(arguments[1], corv::MB_YESNO | corv::MB_ICONQUESTION | corv::MB_DEFBUTTON2);
    return answer == corv::IDYES ? 0 : 1;
}
