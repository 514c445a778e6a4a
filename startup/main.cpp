// corv_ins: the setup program. Its whole command line is the source directory.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
