// Reference for start-up time and memory: an empty Qt window with the same termination handling.
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int wakeFds[2];
void onTerm(int)
{
    char byte = 1;
    ssize_t ignored = write(wakeFds[1], &byte, 1);
    (void)ignored;
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("reference");
    window.resize(643, 363);
    window.show();
    if (pipe2(wakeFds, O_CLOEXEC) != 0)
        return 1;
    QSocketNotifier notifier(wakeFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
    signal(SIGTERM, onTerm);
    return application.exec();
}
