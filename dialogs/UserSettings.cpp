#include "UserSettings.h"

#include "BaseApp.h"
#include "win/Registry.h"

#include <QtEndian>

namespace clipwerk::gui {
namespace {

std::wstring KeyOf(const QString& section)
{
    const CBaseApp* app = CBaseApp::Instance();
    QString folder = app != nullptr ? app->RegistryKey() : QString();
    if (folder.isEmpty()) {
        folder = CBaseApp::ReadRegPos();
    }
    return win::SettingsKeyPath(folder.toStdWString(), (QStringLiteral("Clipwerk\\") + section).toStdWString());
}

bool HasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ReadSettingNumber(const QString& section, const QString& name, int& value)
{
    win::CRegKey key;
    if (!key.Open(KeyOf(section))) {
        return false;
    }
    uint32_t type = win::REG_NONE;
    std::vector<uint8_t> data;
    if (!key.QueryValue(name.toStdWString(), type, data) || type != win::REG_DWORD || data.size() != 4) {
        return false;
    }
    value = static_cast<int>(qFromLittleEndian<quint32>(data.data()));
    return true;
}

void WriteSettingNumber(const QString& section, const QString& name, int value)
{
    win::CRegKey key;
    if (key.Create(KeyOf(section))) {
        uint8_t data[4];
        qToLittleEndian<quint32>(static_cast<quint32>(value), data);
        key.SetValue(name.toStdWString(), win::REG_DWORD, data, sizeof data);
    }
}

QString ReadSettingText(const QString& section, const QString& name)
{
    win::CRegKey key;
    uint32_t type = win::REG_NONE;
    std::vector<uint8_t> data;
    if (!key.Open(KeyOf(section)) || !key.QueryValue(name.toStdWString(), type, data) ||
        type != win::REG_SZ) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

void WriteSettingText(const QString& section, const QString& name, const QString& text)
{
    if (HasControlCharacter(text)) {
        return;
    }
    win::CRegKey key;
    if (key.Create(KeyOf(section))) {
        const QByteArray utf8 = text.toUtf8();
        key.SetValue(name.toStdWString(), win::REG_SZ, utf8.constData(), static_cast<size_t>(utf8.size()));
    }
}

} // namespace clipwerk::gui
