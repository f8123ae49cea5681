#ifndef CQUVRAWINDOW_H
#define CQUVRAWINDOW_H

#include "CConnectionInfo.h"
#include "CMdiWindow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CAbstractRequest;
class CComboBox;
class CGridLayout;
class CKx9Manager;
class CKx9SimpleRequest;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

// The control panel of the price sign: the pages "Значения", "Режим", "Табло" and "Функции".
// Every value the operator edits lives in a widget and is stored through the properties below;
// each sending slot turns the current values into the sign's commands and hands them to the
// window's connection manager, with the progress and the outcome in the status bar.
class CQuvraWindow : public CMdiWindow
{
    Q_OBJECT
    Q_PROPERTY(CConnectionInfo connectionInfo READ connectionInfo WRITE setConnectionInfo)
    Q_PROPERTY(QString petrolTitle READ petrolTitle WRITE setPetrolTitle)
    Q_PROPERTY(QVariantList petrolTypes READ petrolTypes WRITE setPetrolTypes)
    Q_PROPERTY(QVariantList petrolNames READ petrolNames WRITE setPetrolNames)
    Q_PROPERTY(QVariantList petrolValues READ petrolValues WRITE setPetrolValues)
    Q_PROPERTY(int petrolTemperature READ petrolTemperature WRITE setPetrolTemperature)
    Q_PROPERTY(int brightnessMode READ brightnessMode WRITE setBrightnessMode)
    Q_PROPERTY(int brightnessLevel READ brightnessLevel WRITE setBrightnessLevel)
    Q_PROPERTY(int effectType READ effectType WRITE setEffectType)
    Q_PROPERTY(int effectPeriod READ effectPeriod WRITE setEffectPeriod)
    Q_PROPERTY(int effectSpeed READ effectSpeed WRITE setEffectSpeed)
    Q_PROPERTY(int effectBlinking READ effectBlinking WRITE setEffectBlinking)
    Q_PROPERTY(QString panelSerial READ panelSerial WRITE setPanelSerial)
    Q_PROPERTY(QVariant panelFunction READ panelFunction WRITE setPanelFunction)

public:
    // Always a top-level window; the parent is not used.
    explicit CQuvraWindow(QWidget *parent = nullptr);
    ~CQuvraWindow() override;

    // A copy: changing it changes neither the manager nor the window.
    CConnectionInfo connectionInfo() const;
    QString petrolTitle() const;
    void setPetrolTitle(const QString &title);
    // The per-line lists hold eight entries. A shorter list written empties the remaining edits
    // and leaves the remaining fuel types as they are.
    QVariantList petrolTypes() const;
    void setPetrolTypes(const QVariantList &types);
    QVariantList petrolNames() const;
    void setPetrolNames(const QVariantList &names);
    QVariantList petrolValues() const;
    void setPetrolValues(const QVariantList &values);
    int petrolTemperature() const;
    void setPetrolTemperature(int temperature);
    // The mode byte: the chosen mode, 0x04 for the date and 0x10 for the time on the clock panel.
    int brightnessMode() const;
    void setBrightnessMode(int mode);
    int brightnessLevel() const;
    int effectType() const;
    int effectPeriod() const;
    int effectSpeed() const;
    int effectBlinking() const;
    QString panelSerial() const;
    QVariant panelFunction() const;

    // Invalid for a line index outside 0..7.
    QVariant petrolTypeAt(int index) const;
    QVariant petrolNameAt(int index) const;

public slots:
    void setConnectionInfo(const CConnectionInfo &info);
    void setBrightnessLevel(int level);
    void setEffectType(int type);
    void setEffectPeriod(int value);
    void setEffectSpeed(int value);
    void setEffectBlinking(int value);
    void setPanelSerial(const QString &text);
    void setPanelFunction(const QVariant &value);
    void execConnDialog();
    void updatePetrolLabes();
    void updateFunctionLabels();
    void setQuvraClock();
    void setQuvraClockDone(int result);
    void setQuvraMode();
    void setQuvraModeDone(int result);
    void setQuvraBlinking();
    void setQuvraBlinkingDone(int result);
    void setQuvraValues();
    void setQuvraValuesDone(int result);
    void setQuvraFunction();
    void setQuvraFunctionDone(int result);

protected:
    // A request for one command, addressed to the device of the current connection.
    CKx9SimpleRequest *createRequest(int command, const QByteArray &data);

private:
    QWidget *addPageWithLayout(const QString &title, const char *activationSlot, QVBoxLayout *&layout);
    static CGridLayout *addFormGroup(QVBoxLayout *pageLayout, QGroupBox *group);
    void addButtonRow(CGridLayout *grid, const QString &text, const char *slot);
    void buildValuesPage();
    void buildModePage();
    void buildPanelPage();
    void buildFunctionsPage();
    void applyDefaults();
    void restoreAndActivate();

    QList<int> lineTypes() const;
    void handOver(CAbstractRequest *action, const QString &sendingText);
    void showStatus(const QString &text);
    void showOutcome(int result, const QString &successText);

    CKx9Manager *m_manager;
    QGroupBox *m_valuesGroup = nullptr;
    QList<QLabel *> m_priceLabels;
    QList<QLineEdit *> m_priceEdits;
    QLabel *m_temperatureLabel = nullptr;
    QSpinBox *m_temperatureSpin = nullptr;
    QCheckBox *m_dateCheck = nullptr;
    QCheckBox *m_timeCheck = nullptr;
    CComboBox *m_modeCombo = nullptr;
    QSpinBox *m_levelSpin = nullptr;
    CComboBox *m_effectCombo = nullptr;
    QSpinBox *m_periodSpin = nullptr;
    QSpinBox *m_speedSpin = nullptr;
    QSpinBox *m_blinkSpin = nullptr;
    QLabel *m_connectionLabel = nullptr;
    QLineEdit *m_serialEdit = nullptr;
    CComboBox *m_functionCombo = nullptr;
    QLineEdit *m_titleEdit = nullptr;
    QList<CComboBox *> m_iconCombos;
    QList<QLineEdit *> m_nameEdits;
};

// Each element as text (empty when it has none), in order.
QStringList variantListToStringList(const QVariantList &list);

#endif // CQUVRAWINDOW_H
