// A program start as the full-disk tests need it: it saves the settings store once in the way that
// its first argument names, as the program itself does:
// - "close": a window that keeps itself in the settings is closed, and the shared settings object
//   writes from its deferred update;
// - "zoom": the font zoom factor changes, and a short-lived settings object writes it;
// - "exit": the window is closed and the program ends at once, and the shared settings object
//   writes as the application object goes.
// The window's stored note becomes the second argument. The program prints "saved" after the save,
// unless it ends with it. Then, for each line on its input, it changes the limit of the fault
// library (FileFaults.h), saves once more the same way (the zoom factor one step further) and
// prints "saved" again: an empty line lifts the limit, a number lets the store's folder take that
// many bytes of a file again, with the toolkit's lock file spared. It ends when its input closes.
#include "CFontZoomer.h"
#include "CMainWindow.h"
#include "COmnarApplication.h"
#include "HelperOutput.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace {

class NoteWindow : public CMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString note READ note WRITE setNote)

public:
    NoteWindow()
    {
        setObjectName(QStringLiteral("mainWindow"));
        settingsFlags = GeometrySettings | PropertySettings | StateSettings;
        readGeometrySettings();
        readPropertySettings();
        readStateSettings();
    }

    QString note() const { return m_note; }
    void setNote(const QString &note) { m_note = note; }

private:
    QString m_note;
};

} // namespace

int main(int argc, char **argv)
{
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString way = QCoreApplication::arguments().value(1);
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    NoteWindow window;
    window.show();
    window.setNote(QCoreApplication::arguments().value(2));
    if (way == QLatin1String("exit")) {
        window.close();
        return 0;
    }
    auto save = [&way, &window, zoomer] {
        if (way == QLatin1String("zoom")) {
            zoomer->setZoomFactor(zoomer->zoomFactor() + 1);
        } else {
            window.show();
            window.close();
            QCoreApplication::processEvents();
        }
        say("saved");
    };
    save();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input, &line, &save] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        } else if (byte != '\n') {
            line += byte;
        } else {
            if (line.isEmpty()) {
                qunsetenv("QUVRA_NOSPACE_BYTES");
            } else {
                qputenv("QUVRA_NOSPACE_BYTES", line);
                qputenv("QUVRA_NOSPACE_SPARED", ".lock");
            }
            line.clear();
            save();
        }
    });
    return application.exec();
}

#include "settingssavehelper.moc"
