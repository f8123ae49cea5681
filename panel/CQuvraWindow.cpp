/*
 * The sign's control window: four MDI pages of fields, each readable and writable through a getter
 * and setter pair, and buttons whose slots send commands. A send slot takes its commands from
 * CQuvraCommand and wraps each one in a CKx9SimpleRequest with the read timeout, repeat limit and
 * target address. When there are several, it puts them in a CRequestQueue, then hands the action
 * to the single CKx9Manager. The action's done(int) reaches a matching Done slot, which shows the
 * outcome in the status bar. Pages are built first, then defaults are applied, then stored
 * settings override them.
 */
#include "CQuvraWindow.h"

#include "CComboBox.h"
#include "CConnectionGui.h"
#include "CControlCharacterFilter.h"
#include "CGridLayout.h"
#include "CKx9Manager.h"
#include "CPageCloseGuard.h"
#include "CQuvraCommand.h"
#include "CRequestQueue.h"
#include "PetrolTypes.h"

#include <QCheckBox>
#include <QDebug>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const int lineCount = 8;
// createRequest gives these two to every request as its read timeout and repeat limit.
const int readTimeoutMs = 1000;
const int transmissions = 2;
// The line items of the panel-function list carry the line index; this one shows the clock.
const int clockFunction = 8;
// The bits of the mode byte that name a brightness mode; the two below belong to the clock panel.
const int modeItemMask = 0xa3;
// These are the same bits that CQuvraCommand::modeCommands sets, so brightnessMode() returns the
// byte that setQuvraMode sends.
const int showDateBit = 0x04;
const int showTimeBit = 0x10;

// The row below the rows present. An empty grid reports one row already; the first goes into row 0.
int nextRow(const QGridLayout *grid)
{
    return grid->count() == 0 ? 0 : grid->rowCount();
}

void addSpanRow(QGridLayout *grid, QWidget *widget)
{
    // A column span of -1 reaches the grid's last column.
    grid->addWidget(widget, nextRow(grid), 0, 1, -1);
}

template<typename Widget>
QVariantList readLines(const QList<Widget *> &widgets, const char *property)
{
    // One value per widget, in line order, as the toolkit's property read returns it.
    QVariantList values;
    values.reserve(widgets.size());
    for (const Widget *widget : widgets)
        values.append(widget->property(property));
    return values;
}

// Through the toolkit's property write, which converts the value to the widget's type; a missing
// entry is an invalid value, which empties an edit and matches no fuel type.
template<typename Widget>
void writeLines(const QList<Widget *> &widgets, const char *property, const QVariantList &values)
{
    for (int i = 0; i < widgets.size(); ++i)
        widgets.at(i)->setProperty(property, values.value(i));
}

template<typename Widget>
QVariant lineProperty(const QList<Widget *> &widgets, int index, const char *property)
{
    // A line out of range, or a null widget, gives an invalid value, which reads as 0 or as an
    // empty string.
    if (index < 0 || index >= widgets.size() || !widgets.at(index))
        return QVariant();
    return widgets.at(index)->property(property);
}

// The context of the line (file, line, function) is that of the sending slot that made `line`.
void logCommand(QDebug line, const char *slotName, const CQuvraCommand &command)
{
    // The number follows only when the command carries one.
    line << slotName << command.data;
    if (command.number)
        line << *command.number;
}

void fillFuelTypes(CComboBox *combo)
{
    // Code 0 gets its own item here, so the loop over petrolTypeNames starts at 1.
    combo->addItem(QStringLiteral("- Нет -"), 0);
    for (int code = 1; code < petrolTypeNames.size(); ++code)
        combo->addItem(petrolTypeNames.at(code), code);
}

void fillBrightnessModes(CComboBox *combo)
{
    // Every item value lies inside modeItemMask, so setBrightnessMode finds the item again after
    // masking. 0x80 is the fixed mode, the only one whose level the sign gets.
    combo->addItem(QStringLiteral("- Фиксированный -"), 0x80);
    combo->addItem(QStringLiteral("Всегда максимальная"), 0x00);
    combo->addItem(QStringLiteral("Максимальная с 9 до 18"), 0x01);
    combo->addItem(QStringLiteral("Максимальная с 8 до 20"), 0x02);
    combo->addItem(QStringLiteral("Максимальная с 7 до 22"), 0x03);
    combo->addItem(QStringLiteral("Всегда половинная"), 0x20);
    combo->addItem(QStringLiteral("Половинная с 9 до 18"), 0x21);
    combo->addItem(QStringLiteral("Половинная с 8 до 20"), 0x22);
    combo->addItem(QStringLiteral("Половинная с 7 до 22"), 0x23);
}

void fillEffects(CComboBox *combo)
{
    // The item data goes unchanged into the effect register.
    combo->addItem(QStringLiteral("- Нет -"), 0);
    combo->addItem(QStringLiteral("Однократное мигание"), 1);
    combo->addItem(QStringLiteral("Пробегание направо"), 2);
    combo->addItem(QStringLiteral("Пробегание налево"), 3);
    combo->addItem(QStringLiteral("Трёхкратное мигание"), 4);
    combo->addItem(QStringLiteral("Вращение"), 5);
    combo->addItem(QStringLiteral("Подмигивание точки"), 6);
    combo->addItem(QStringLiteral("Две полосы"), 7);
}

void fillPanelFunctions(CComboBox *combo)
{
    // The clock item carries clockFunction first. The line items carry 0..7, and
    // updateFunctionLabels replaces their texts with the lines' captions.
    combo->addItem(QStringLiteral("Дата/Время/Температура"), clockFunction);
    for (int line = 0; line < lineCount; ++line)
        combo->addItem(QStringLiteral("Функция %1").arg(line + 1), line);
}

// An edit whose text goes into a sign command as it stands.
QLineEdit *commandTextEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // The filter is a child of the edit and is destroyed with it.
    edit->setValidator(new CControlCharacterFilter(edit));
    return edit;
}

QSpinBox *spinBox(QWidget *parent, int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox(parent);
    // The range is set before the value, so the value is not clamped by the spin box's previous
    // range.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

// An invalid entry becomes an empty string.
QStringList variantListToStringList(const QVariantList &list)
{
    QStringList strings;
    strings.reserve(list.size());
    for (const QVariant &value : list)
        strings.append(value.toString());
    return strings;
}

CQuvraWindow::CQuvraWindow(QWidget *parent)
    : CMdiWindow()
    , m_manager(new CKx9Manager(this))
{
    Q_UNUSED(parent)
    buildValuesPage();
    buildModePage();
    buildPanelPage();
    buildFunctionsPage();
    // Runs after every page is built, because the defaults write into the fields and the
    // connection label. The stored settings read next override them.
    applyDefaults();
    setObjectName(QStringLiteral("mainWindow"));
    settingsFlags = GeometrySettings | PropertySettings | StateSettings;
    // Restores geometry, properties and state, then activates the pages, so the label updates see
    // the restored values.
    restoreAndActivate();
    statusBar();
}

CQuvraWindow::~CQuvraWindow() = default;

// Adds a page that cannot be closed. When an activation slot is given, that slot runs each time
// the page is about to be activated. The page's widget gets a new vertical layout, which is handed
// back in `layout`.
QWidget *CQuvraWindow::addPageWithLayout(const QString &title, const char *activationSlot,
                                         QVBoxLayout *&layout)
{
    // The area refuses only a widget that it holds already, which a new page's never is.
    QMdiSubWindow *page = addPage(title);
    Q_ASSERT(page);
    // A page that closed would go with its fields, which the properties read until the end.
    new CPageCloseGuard(page);
    if (activationSlot)
        connect(page, SIGNAL(aboutToActivate()), this, activationSlot);
    layout = new QVBoxLayout(page->widget());
    return page->widget();
}

CGridLayout *CQuvraWindow::addFormGroup(QVBoxLayout *pageLayout, QGroupBox *group)
{
    // Stretch 0 keeps the group at its natural height. The two equal column stretches split the
    // width evenly between labels and fields.
    pageLayout->addWidget(group, 0);
    auto *grid = new CGridLayout(group);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

void CQuvraWindow::addButtonRow(CGridLayout *grid, const QString &text, const char *slot)
{
    // Parented to the group, like the fields above it.
    auto *button = new QPushButton(text, grid->parentWidget());
    connect(button, SIGNAL(clicked()), this, slot);
    grid->addRow(nullptr, button);
}

void CQuvraWindow::buildValuesPage()
{
    QVBoxLayout *layout = nullptr;
    // The activation slot sets the group title and the line captions, and shows or hides each
    // line, from the Functions page's data. So this page reflects that data each time it becomes
    // active.
    QWidget *page = addPageWithLayout(QStringLiteral("Значения"), SLOT(updatePetrolLabes()), layout);

    m_valuesGroup = new QGroupBox(page);
    CGridLayout *grid = addFormGroup(layout, m_valuesGroup);
    // Entry i of m_priceLabels and of m_priceEdits is line i, the index that valuesCommands and
    // updatePetrolLabes use.
    for (int line = 0; line < lineCount; ++line) {
        auto *label = new QLabel(m_valuesGroup);
        QLineEdit *edit = commandTextEdit(m_valuesGroup);
        label->setBuddy(edit);
        const int row = nextRow(grid);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        m_priceLabels.append(label);
        m_priceEdits.append(edit);
    }
    m_temperatureLabel = new QLabel(QStringLiteral("Температура топлива"), m_valuesGroup);
    // The range -99..0 is the one valuesCommands takes; the sign gets only the magnitude.
    m_temperatureSpin = spinBox(m_valuesGroup, -99, 0, 0);
    grid->addRow(m_temperatureLabel, m_temperatureSpin);
    addButtonRow(grid, QStringLiteral("Установить значения"), SLOT(setQuvraValues()));

    // The stretch below the groups keeps them at the top of the page.
    layout->addStretch(0);
}

void CQuvraWindow::buildModePage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = addPageWithLayout(QStringLiteral("Режим"), nullptr, layout);

    auto *modeGroup = new QGroupBox(QStringLiteral("Режим работы кувры"), page);
    CGridLayout *grid = addFormGroup(layout, modeGroup);
    m_dateCheck = new QCheckBox(QStringLiteral("Показывать дату на табло с часами"), modeGroup);
    addSpanRow(grid, m_dateCheck);
    m_timeCheck = new QCheckBox(QStringLiteral("Показывать время на табло с часами"), modeGroup);
    addSpanRow(grid, m_timeCheck);
    m_modeCombo = new CComboBox(modeGroup);
    fillBrightnessModes(m_modeCombo);
    grid->addRow(QStringLiteral("Режим управления яркостью"), m_modeCombo);
    // The level range is 0..15. The level counts only with the fixed mode item.
    m_levelSpin = spinBox(modeGroup, 0, 15, 15);
    grid->addRow(QStringLiteral("Фиксированный уровень яркости"), m_levelSpin);
    m_effectCombo = new CComboBox(modeGroup);
    fillEffects(m_effectCombo);
    grid->addRow(QStringLiteral("Эффект анимации"), m_effectCombo);
    // The range is 0..99 because the period goes out as two BCD digits. The speed and blink spins
    // are limited the same way.
    m_periodSpin = spinBox(modeGroup, 0, 99, 0);
    grid->addRow(QStringLiteral("Период возникновения эффекта, сек"), m_periodSpin);
    // Sent as the effect's duration.
    m_speedSpin = spinBox(modeGroup, 0, 99, 0);
    grid->addRow(QStringLiteral("Время исполнения эффекта"), m_speedSpin);
    addButtonRow(grid, QStringLiteral("Установить режим"), SLOT(setQuvraMode()));
    addButtonRow(grid, QStringLiteral("Установить дату и время"), SLOT(setQuvraClock()));

    auto *blinkGroup = new QGroupBox(QStringLiteral("Мигание"), page);
    grid = addFormGroup(layout, blinkGroup);
    m_blinkSpin = spinBox(blinkGroup, 0, 99, 0);
    grid->addRow(QStringLiteral("Период мигания снежинки"), m_blinkSpin);
    addButtonRow(grid, QStringLiteral("Установить мигание"), SLOT(setQuvraBlinking()));

    layout->addStretch(0);
}

void CQuvraWindow::buildPanelPage()
{
    QVBoxLayout *layout = nullptr;
    // On every activation, refreshes the function list's captions from the Functions page.
    QWidget *page = addPageWithLayout(QStringLiteral("Табло"), SLOT(updateFunctionLabels()), layout);

    auto *connectionGroup = new QGroupBox(QStringLiteral("Подключение"), page);
    CGridLayout *grid = addFormGroup(layout, connectionGroup);
    // Its text comes from setConnectionInfo, which applyDefaults calls, so the label has to exist
    // before that.
    m_connectionLabel = new QLabel(connectionGroup);
    addSpanRow(grid, m_connectionLabel);
    addButtonRow(grid, QStringLiteral("Изменить"), SLOT(execConnDialog()));

    auto *panelGroup = new QGroupBox(QStringLiteral("Настройка табло"), page);
    grid = addFormGroup(layout, panelGroup);
    // Filtered because the serial's last four characters go into the function command.
    m_serialEdit = commandTextEdit(panelGroup);
    grid->addRow(QStringLiteral("Серийный номер"), m_serialEdit);
    m_functionCombo = new CComboBox(panelGroup);
    fillPanelFunctions(m_functionCombo);
    grid->addRow(QStringLiteral("Функция табло"), m_functionCombo);
    addButtonRow(grid, QStringLiteral("Установить"), SLOT(setQuvraFunction()));

    layout->addStretch(0);
}

void CQuvraWindow::buildFunctionsPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = addPageWithLayout(QStringLiteral("Функции"), SLOT(updateFunctionLabels()), layout);

    auto *group = new QGroupBox(QStringLiteral("Настройка функций"), page);
    layout->addWidget(group, 0);
    // A plain grid. Column 0 holds the line labels, column 1 the icons and column 2 the names. Row
    // 0 holds the title, row 1 the headers, and rows 2..9 the eight lines.
    auto *grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    m_titleEdit = new QLineEdit(group);
    grid->addWidget(new QLabel(QStringLiteral("Заголовок"), group), 0, 0);
    grid->addWidget(m_titleEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Значок"), group), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Название"), group), 1, 2);
    for (int line = 0; line < lineCount; ++line) {
        auto *iconCombo = new CComboBox(group);
        fillFuelTypes(iconCombo);
        auto *nameEdit = new QLineEdit(group);
        const int row = line + 2;
        grid->addWidget(new QLabel(QStringLiteral("Функция %1").arg(line + 1), group), row, 0);
        grid->addWidget(iconCombo, row, 1);
        grid->addWidget(nameEdit, row, 2);
        // Entry i is line i, matching the values page.
        m_iconCombos.append(iconCombo);
        m_nameEdits.append(nameEdit);
    }

    layout->addStretch(0);
}

void CQuvraWindow::applyDefaults()
{
    // Serial port COM4 at 9600 baud. The host address and port are stored as well, for a later
    // switch to TCP or UDP.
    CConnectionInfo info = CConnectionInfo::serialConnection(4, 9600);
    info.setHostAddress(QHostAddress(QStringLiteral("192.168.0.222")));
    info.setHostPort(500);
    // The target becomes the address of every request that createRequest makes.
    info.setTarget(255);
    setConnectionInfo(info);

    m_titleEdit->setText(QStringLiteral("Кувра"));
    // Only four entries are given, so the other four combos get invalid values and the other four
    // price edits get empty text.
    setPetrolTypes({2, 3, 4, 5});
    setPetrolValues({QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                     QStringLiteral("30.07")});
}

void CQuvraWindow::restoreAndActivate()
{
    readGeometrySettings();
    readPropertySettings();
    readStateSettings();

    // The last page first, so that the first one is activated anew even when it was active:
    // both label updates then run on the restored values.
    const QList<QMdiSubWindow *> pages = subWindowList();
    if (pages.isEmpty())
        return;
    m_mdiArea->setActiveSubWindow(pages.last());
    m_mdiArea->setActiveSubWindow(pages.first());
}

CConnectionInfo CQuvraWindow::connectionInfo() const
{
    return m_manager->connectionInfo();
}

void CQuvraWindow::setConnectionInfo(const CConnectionInfo &info)
{
    // An action already running keeps its device; the next opening uses the new description.
    m_manager->setConnectionInfo(info);
    // The label shows the link's one-line description, which is empty when the type is no link.
    m_connectionLabel->setText(info.toString());
}

QString CQuvraWindow::petrolTitle() const
{
    return m_titleEdit->text();
}

void CQuvraWindow::setPetrolTitle(const QString &title)
{
    m_titleEdit->setText(title);
}

QVariantList CQuvraWindow::petrolTypes() const
{
    // One fuel type code per line, taken from the combos' current data.
    return readLines(m_iconCombos, "currentData");
}

void CQuvraWindow::setPetrolTypes(const QVariantList &types)
{
    writeLines(m_iconCombos, "currentData", types);
}

QVariantList CQuvraWindow::petrolNames() const
{
    return readLines(m_nameEdits, "text");
}

void CQuvraWindow::setPetrolNames(const QVariantList &names)
{
    writeLines(m_nameEdits, "text", names);
}

QVariantList CQuvraWindow::petrolValues() const
{
    return readLines(m_priceEdits, "text");
}

void CQuvraWindow::setPetrolValues(const QVariantList &values)
{
    writeLines(m_priceEdits, "text", values);
}

int CQuvraWindow::petrolTemperature() const
{
    return m_temperatureSpin->value();
}

void CQuvraWindow::setPetrolTemperature(int temperature)
{
    m_temperatureSpin->setValue(temperature);
}

int CQuvraWindow::brightnessMode() const
{
    // The combo gives the mode item, and the two check boxes add the clock panel's bits.
    return m_modeCombo->currentData().toInt()
            | (m_dateCheck->isChecked() ? showDateBit : 0)
            | (m_timeCheck->isChecked() ? showTimeBit : 0);
}

void CQuvraWindow::setBrightnessMode(int mode)
{
    // For example, 0x35 selects item 0x21 and checks both date and time.
    m_modeCombo->setCurrentData(QVariant(mode & modeItemMask));
    m_dateCheck->setChecked(mode & showDateBit);
    m_timeCheck->setChecked(mode & showTimeBit);
}

int CQuvraWindow::brightnessLevel() const
{
    return m_levelSpin->value();
}

void CQuvraWindow::setBrightnessLevel(int level)
{
    m_levelSpin->setValue(level);
}

int CQuvraWindow::effectType() const
{
    return m_effectCombo->currentData().toInt();
}

void CQuvraWindow::setEffectType(int type)
{
    m_effectCombo->setCurrentData(QVariant(type));
}

int CQuvraWindow::effectPeriod() const
{
    return m_periodSpin->value();
}

void CQuvraWindow::setEffectPeriod(int value)
{
    m_periodSpin->setValue(value);
}

int CQuvraWindow::effectSpeed() const
{
    return m_speedSpin->value();
}

void CQuvraWindow::setEffectSpeed(int value)
{
    m_speedSpin->setValue(value);
}

int CQuvraWindow::effectBlinking() const
{
    return m_blinkSpin->value();
}

void CQuvraWindow::setEffectBlinking(int value)
{
    m_blinkSpin->setValue(value);
}

QString CQuvraWindow::panelSerial() const
{
    return m_serialEdit->text();
}

void CQuvraWindow::setPanelSerial(const QString &text)
{
    m_serialEdit->setText(text);
}

QVariant CQuvraWindow::panelFunction() const
{
    return m_functionCombo->currentData();
}

void CQuvraWindow::setPanelFunction(const QVariant &value)
{
    m_functionCombo->setCurrentData(value);
}

QVariant CQuvraWindow::petrolTypeAt(int index) const
{
    return lineProperty(m_iconCombos, index, "currentData");
}

QVariant CQuvraWindow::petrolNameAt(int index) const
{
    return lineProperty(m_nameEdits, index, "text");
}

void CQuvraWindow::execConnDialog()
{
    // A local dialog. Cancelling leaves the connection as it is.
    CConnectionDialog dialog(this);
    dialog.gui()->setConnectionInfo(connectionInfo());
    if (dialog.exec() == QDialog::Accepted)
        setConnectionInfo(dialog.connectionInfo());
}

void CQuvraWindow::updatePetrolLabes()
{
    m_valuesGroup->setTitle(petrolTitle());
    const QVariantList types = petrolTypes();
    const QVariantList names = petrolNames();
    bool winterDiesel = false;
    for (int line = 0; line < m_priceEdits.size(); ++line) {
        const int type = types.value(line).toInt();
        // The same caption rule as valuesCommands. A line with no caption is hidden here and gets
        // the index noLine there, but its price text stays in the edit and is still sent.
        const QString caption = petrolCaption(names.value(line).toString(), type);
        // Types 6 and 7 count as winter diesel here.
        if (type == 6 || type == 7)
            winterDiesel = true;
        const bool shown = !caption.isEmpty();
        // A hidden label keeps its old text. It is shown again only together with a new caption.
        if (shown)
            m_priceLabels.at(line)->setProperty("text", caption);
        m_priceLabels.at(line)->setVisible(shown);
        m_priceEdits.at(line)->setVisible(shown);
    }
    // Only winter diesel needs the fuel temperature on the sign.
    m_temperatureLabel->setVisible(winterDiesel);
    m_temperatureSpin->setVisible(winterDiesel);
}

void CQuvraWindow::updateFunctionLabels()
{
    for (int item = 0; item < m_functionCombo->count(); ++item) {
        // addItem stores the item data under Qt::UserRole, so this is the line index, or
        // clockFunction for the clock item, whose text is left alone.
        const int line = m_functionCombo->itemData(item, Qt::UserRole).toInt();
        if (line >= clockFunction)
            continue;
        QString text = petrolCaption(petrolNameAt(line).toString(), petrolTypeAt(line).toInt());
        // A line without a caption falls back to its number.
        if (text.isEmpty())
            text = QStringLiteral("Функция %1").arg(line + 1);
        m_functionCombo->setItemText(item, text);
    }
}

CKx9SimpleRequest *CQuvraWindow::createRequest(int command, const QByteArray &data)
{
    // The address is fixed here: a later change of connection leaves this request as it is.
    const CConnectionInfo info = connectionInfo();
    // Parented to the window. A queue that takes the request over becomes its parent.
    auto *request = new CKx9SimpleRequest(command, data, this);
    request->setReadTimeout(readTimeoutMs);
    request->setRepeatLimit(transmissions);
    // The sub-address keeps its default of 255.
    request->setAddress(info.target());
    return request;
}

QList<int> CQuvraWindow::lineTypes() const
{
    QList<int> types;
    // Invalid combo data reads as type 0.
    const QVariantList values = petrolTypes();
    for (const QVariant &value : values)
        types.append(value.toInt());
    return types;
}

void CQuvraWindow::handOver(CAbstractRequest *action, const QString &sendingText)
{
    const QPointer<CAbstractRequest> handedOver(action);
    // When the manager refuses the action, it does not run and only the status line changes.
    if (!m_manager->enqueue(action)) {
        showStatus(QStringLiteral("Нет соединения"));
        return;
    }
    // An idle manager may run a short action to its end inside enqueue (an empty blinking
    // queue does so); the outcome that its completion slot showed then stays in place.
    if (handedOver && handedOver->state() < CAbstractRequest::Completed)
        showStatus(sendingText);
}

void CQuvraWindow::showStatus(const QString &text)
{
    // A timeout of 0 keeps the message until the next one replaces it.
    statusBar()->showMessage(text, 0);
}

void CQuvraWindow::showOutcome(int result, const QString &successText)
{
    // Any end other than Completed shows the no-answer text, including a failing status from the
    // controller.
    showStatus(result == CAbstractRequest::Completed ? successText : QStringLiteral("Нет ответа"));
}

void CQuvraWindow::setQuvraClock()
{
    // The current local time, read when the button is pressed.
    const CQuvraCommand command = CQuvraCommand::clockCommand(QDateTime::currentDateTime());
    // Logged before the request is handed over, so the log shows the command even when no
    // connection can be opened.
    logCommand(qDebug(), "CQuvraWindow::setQuvraClock", command);
    CKx9SimpleRequest *request = createRequest(command.command, command.data);
    // Connected before the handover, because a short action can end inside enqueue.
    connect(request, SIGNAL(done(int)), this, SLOT(setQuvraClockDone(int)));
    handOver(request, QStringLiteral("Установка часов..."));
}

void CQuvraWindow::setQuvraClockDone(int result)
{
    showOutcome(result, QStringLiteral("Часы установлены"));
}

void CQuvraWindow::setQuvraMode()
{
    // The item and the check boxes go in separately; modeCommands joins them into the mode byte
    // the same way brightnessMode() does.
    const QList<CQuvraCommand> commands = CQuvraCommand::modeCommands(
            m_modeCombo->currentData().toInt(), m_dateCheck->isChecked(), m_timeCheck->isChecked(),
            m_levelSpin->value(), effectType(), m_periodSpin->value(), m_speedSpin->value());
    // Each command becomes its own request. The queue sends them in order and stops at the first
    // one that fails.
    auto *queue = new CRequestQueue(this);
    connect(queue, SIGNAL(done(int)), this, SLOT(setQuvraModeDone(int)));
    for (const CQuvraCommand &command : commands) {
        // The closing 'H' is not marked as logged, so the log lists only the register writes.
        if (command.logged)
            logCommand(qDebug(), "CQuvraWindow::setQuvraMode", command);
        queue->append(createRequest(command.command, command.data));
    }
    handOver(queue, QStringLiteral("Установка режима..."));
}

void CQuvraWindow::setQuvraModeDone(int result)
{
    showOutcome(result, QStringLiteral("Режим установлен"));
}

void CQuvraWindow::setQuvraBlinking()
{
    // With no blinking line there are no commands. The empty queue completes at once inside
    // enqueue, and the success text shows.
    const QList<CQuvraCommand> commands = CQuvraCommand::blinkingCommands(lineTypes(), m_blinkSpin->value());
    auto *queue = new CRequestQueue(this);
    connect(queue, SIGNAL(done(int)), this, SLOT(setQuvraBlinkingDone(int)));
    for (const CQuvraCommand &command : commands) {
        if (command.logged)
            logCommand(qDebug(), "CQuvraWindow::setQuvraBlinking", command);
        queue->append(createRequest(command.command, command.data));
    }
    handOver(queue, QStringLiteral("Установка мигания..."));
}

void CQuvraWindow::setQuvraBlinkingDone(int result)
{
    showOutcome(result, QStringLiteral("Мигание установлено"));
}

void CQuvraWindow::setQuvraValues()
{
    // Names and prices go in as strings, and the types as codes.
    const QList<CQuvraCommand> commands = CQuvraCommand::valuesCommands(
            lineTypes(), variantListToStringList(petrolNames()), variantListToStringList(petrolValues()),
            m_temperatureSpin->value());
    auto *queue = new CRequestQueue(this);
    connect(queue, SIGNAL(done(int)), this, SLOT(setQuvraValuesDone(int)));
    for (const CQuvraCommand &command : commands) {
        if (command.logged)
            logCommand(qDebug(), "CQuvraWindow::setQuvraValues", command);
        queue->append(createRequest(command.command, command.data));
    }
    handOver(queue, QStringLiteral("Установка значений..."));
}

void CQuvraWindow::setQuvraValuesDone(int result)
{
    showOutcome(result, QStringLiteral("Значения установлены"));
}

void CQuvraWindow::setQuvraFunction()
{
    // Not logged, unlike the other commands. The function is 0..7 for a line, or clockFunction for
    // the clock.
    const CQuvraCommand command = CQuvraCommand::functionCommand(panelSerial(), panelFunction().toInt());
    CKx9SimpleRequest *request = createRequest(command.command, command.data);
    connect(request, SIGNAL(done(int)), this, SLOT(setQuvraFunctionDone(int)));
    handOver(request, QStringLiteral("Установка функции табло..."));
}

void CQuvraWindow::setQuvraFunctionDone(int result)
{
    showOutcome(result, QStringLiteral("Функция табло установлена"));
}
