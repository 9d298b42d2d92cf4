/*
 * Converts the kept settings to and from a small XML file, one element per group of entries with
 * the values in attributes. Reading walks the start elements below the root and turns attribute
 * texts into optional values, dropping those that do not parse or are out of range. Writing builds
 * the whole document anew from the struct, so an entry survives a rewrite only if the caller hands
 * it back. Element and attribute names appear in both directions and have to stay in step.
 */
#include "app/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zelvana {
namespace {

// The root element. The elements below it keep the names that users' settings files hold:
// "TForm1" for the window, "cbCap" for the capacity check box, "rgBatt" for the conversion rule
// and "mmoProtocol" for the protocol font; "CellCount" holds the cell count for autopilot logs.
// "FlightTable", "LastFolder" and "History" hold the folder view's settings; "History" names the
// flight history (a team's shared server, for example), and the window keeps it as it found it.
const QString kRoot = QStringLiteral("zelvana");

// Text that is no whole decimal number, or one too large for an int, gives nullopt rather than 0.
std::optional<int> ToInt(QStringView text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// The match is exact: "True" or "1" counts as unreadable, not as false.
std::optional<bool> ToBool(QStringView text) {
  if (text == u"true") return true;
  if (text == u"false") return false;
  return std::nullopt;
}

QString StateName(KeptWindowState state) {
  switch (state) {
    case KeptWindowState::kMinimized:
      return QStringLiteral("minimized");
    case KeptWindowState::kMaximized:
      return QStringLiteral("maximized");
    case KeptWindowState::kNormal:
      break;
  }
  return QStringLiteral("normal");
}

std::optional<KeptWindowState> ToState(QStringView text) {
  if (text == u"normal") return KeptWindowState::kNormal;
  if (text == u"minimized") return KeptWindowState::kMinimized;
  if (text == u"maximized") return KeptWindowState::kMaximized;
  return std::nullopt;
}

// The attribute's value, or nullopt when the element has no such attribute.
std::optional<QString> Attribute(const QXmlStreamAttributes& attributes, const char* name) {
  const QLatin1String key(name);
  if (!attributes.hasAttribute(key)) return std::nullopt;
  return attributes.value(key).toString();
}

// Unknown elements are passed over. When an element occurs twice, the later attribute wins, and an
// unreadable number, flag or state there clears the earlier value.
void ReadElement(const QXmlStreamReader& xml, KeptSettings& s) {
  const QXmlStreamAttributes a = xml.attributes();
  const QStringView name = xml.name();
  if (name == u"TForm1") {
    if (const auto v = Attribute(a, "Width")) s.width = ToInt(*v);
    if (const auto v = Attribute(a, "Height")) s.height = ToInt(*v);
    if (const auto v = Attribute(a, "WindowState")) s.windowState = ToState(*v);
    // A size of zero or less is dropped, so the window keeps its designed one.
    if (s.width && *s.width <= 0) s.width.reset();
    if (s.height && *s.height <= 0) s.height.reset();
  } else if (name == u"cbCap") {
    if (const auto v = Attribute(a, "Checked")) s.showCapacity = ToBool(*v);
  } else if (name == u"rgBatt") {
    if (const auto v = Attribute(a, "ItemIndex")) {
      s.conversionRuleIndex = ToInt(*v);
      // -1 is a real choice, no rule, and is kept; 2 is dropped and reads like a missing entry.
      if (s.conversionRuleIndex && (*s.conversionRuleIndex < -1 || *s.conversionRuleIndex > 1))
        s.conversionRuleIndex.reset();
    }
  } else if (name == u"mmoProtocol") {
    if (const auto v = Attribute(a, "Font"); v && !v->isEmpty()) s.protocolFont = *v;
  } else if (name == u"CellCount") {
    if (const auto v = Attribute(a, "Value")) {
      s.cellCount = ToInt(*v);
      // 0 passes because it means automatic; with a maximum of 14, a stored 15 is dropped.
      if (s.cellCount && (*s.cellCount < 0 || *s.cellCount > kMaxCellCount)) s.cellCount.reset();
    }
  } else if (name == u"FlightTable") {
    if (const auto v = Attribute(a, "Visible")) s.tableVisible = ToBool(*v);
    if (const auto v = Attribute(a, "Header"); v && !v->isEmpty())
      s.tableHeader = QByteArray::fromBase64(v->toLatin1());
    if (const auto v = Attribute(a, "Splitter"); v && !v->isEmpty())
      s.tableSplitter = QByteArray::fromBase64(v->toLatin1());
  } else if (name == u"LastFolder") {
    if (const auto v = Attribute(a, "Path"); v && !v->isEmpty()) s.lastFolder = *v;
  } else if (name == u"History") {
    if (const auto v = Attribute(a, "Url"); v && !v->isEmpty()) s.historyUrl = *v;
  }
}

}  // namespace

int ConversionRuleIndex(ConversionRule rule) {
  switch (rule) {
    case ConversionRule::kYuneec:
      return 0;
    case ConversionRule::kRcGroups:
      return 1;
    case ConversionRule::kNone:
      break;
  }
  return -1;
}

// Undoes ConversionRuleIndex for -1, 0 and 1; other indexes also end up as kNone.
ConversionRule ConversionRuleOfIndex(int index) {
  switch (index) {
    case 0:
      return ConversionRule::kYuneec;
    case 1:
      return ConversionRule::kRcGroups;
    default:
      return ConversionRule::kNone;
  }
}

// HOME is asked first and Qt's home folder serves only when it is unset or empty. An executable
// named "viewer" gives ".viewer", so renaming the program makes it use another settings file. The
// application object has to exist before this call, as Qt takes the executable's path from it.
QString DefaultSettingsPath() {
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) home = QDir::homePath();
  const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return QDir(home).filePath(QLatin1Char('.') + exe);
}

std::optional<KeptSettings> ReadSettingsFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QXmlStreamReader xml(&file);
  KeptSettings settings;
  bool rootSeen = false;
  // atEnd() is also true after a parse error, so malformed XML ends the loop and is told apart by
  // hasError() below.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (!rootSeen) {
      // The first start element is the root; another name there means the file belongs to
      // something else.
      if (xml.name() != kRoot) return std::nullopt;
      rootSeen = true;
      continue;
    }
    ReadElement(xml, settings);
  }
  // An error late in the file discards the entries read before it too, so callers never get half
  // of the settings.
  if (xml.hasError() || !rootSeen) return std::nullopt;
  return settings;
}

QString HistoryUrlSetting(const QString& path) {
  const std::optional<KeptSettings> kept = ReadSettingsFile(path);
  return kept && kept->historyUrl ? *kept->historyUrl : QString();
}

// Entries without a value are not written and come back from ReadSettingsFile as nullopt. Elements
// that ReadElement does not know are lost with the old file.
bool WriteSettingsFile(const QString& path, const KeptSettings& s, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(kRoot);
  // Written even without attributes, unlike the elements below, which appear only when they have
  // something to hold.
  xml.writeStartElement(QStringLiteral("TForm1"));
  if (s.width) xml.writeAttribute(QStringLiteral("Width"), QString::number(*s.width));
  if (s.height) xml.writeAttribute(QStringLiteral("Height"), QString::number(*s.height));
  if (s.windowState) xml.writeAttribute(QStringLiteral("WindowState"), StateName(*s.windowState));
  xml.writeEndElement();
  if (s.showCapacity) {
    xml.writeStartElement(QStringLiteral("cbCap"));
    xml.writeAttribute(QStringLiteral("Checked"),
                       *s.showCapacity ? QStringLiteral("true") : QStringLiteral("false"));
    xml.writeEndElement();
  }
  if (s.conversionRuleIndex) {
    xml.writeStartElement(QStringLiteral("rgBatt"));
    xml.writeAttribute(QStringLiteral("ItemIndex"), QString::number(*s.conversionRuleIndex));
    xml.writeEndElement();
  }
  if (s.protocolFont) {
    xml.writeStartElement(QStringLiteral("mmoProtocol"));
    xml.writeAttribute(QStringLiteral("Font"), *s.protocolFont);
    xml.writeEndElement();
  }
  if (s.cellCount) {
    xml.writeStartElement(QStringLiteral("CellCount"));
    xml.writeAttribute(QStringLiteral("Value"), QString::number(*s.cellCount));
    xml.writeEndElement();
  }
  if (s.tableVisible || s.tableHeader || s.tableSplitter) {
    xml.writeStartElement(QStringLiteral("FlightTable"));
    if (s.tableVisible)
      xml.writeAttribute(QStringLiteral("Visible"),
                         *s.tableVisible ? QStringLiteral("true") : QStringLiteral("false"));
    // The state is raw bytes, which XML text cannot carry, so it goes in as Base64 and ReadElement
    // decodes it.
    if (s.tableHeader)
      xml.writeAttribute(QStringLiteral("Header"), QString::fromLatin1(s.tableHeader->toBase64()));
    if (s.tableSplitter)
      xml.writeAttribute(QStringLiteral("Splitter"),
                         QString::fromLatin1(s.tableSplitter->toBase64()));
    xml.writeEndElement();
  }
  if (s.lastFolder) {
    xml.writeStartElement(QStringLiteral("LastFolder"));
    xml.writeAttribute(QStringLiteral("Path"), *s.lastFolder);
    xml.writeEndElement();
  }
  if (s.historyUrl) {
    xml.writeStartElement(QStringLiteral("History"));
    xml.writeAttribute(QStringLiteral("Url"), *s.historyUrl);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  // commit() comes last because it puts the new file in place. After a stream error it is not
  // reached, and the QSaveFile drops its temporary file on destruction, leaving the old settings
  // as they were.
  if (xml.hasError() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace zelvana
