// The reference for the start-up benchmark: a minimal Qt Widgets program, one window with a few
// widgets, that ends after its first pass of the event loop and prints its peak resident size.
#include "ProcessMemory.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    auto *form = new QFormLayout(&window);
    form->addRow(QStringLiteral("Цена"), new QLineEdit(&window));
    form->addRow(QStringLiteral("Температура"), new QSpinBox(&window));
    form->addRow(new QPushButton(QStringLiteral("Установить"), &window));
    window.show();
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = QApplication::exec();
    std::printf("%lld\n", peakResidentKb());
    return result;
}
