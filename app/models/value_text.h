/*
 * Assembles a one-line log text from a record's name and its fields. Each field is appended as
 * "name: value" in call order, and the fields are joined when text() is called.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orv {

// Builds the log text form of a record: "Name(field: value, other: null)".
class ValueText {
public:
    explicit ValueText(QString name) : name_(std::move(name)) {}

    // Every other overload formats its value and ends here. Returning *this lets calls chain:
    // ValueText("Cam").field("id", QStringLiteral("a1")).field("n", std::optional<qint64>()) gives
    // "Cam(id: a1, n: null)".
    ValueText& field(const QString& name, const QString& value) {
        fields_.append(name + QStringLiteral(": ") + value);
        return *this;
    }
    ValueText& field(const QString& name, const std::optional<QString>& value) {
        return field(name, value ? *value : QStringLiteral("null"));
    }
    ValueText& field(const QString& name, qint64 value) {
        return field(name, QString::number(value));
    }
    ValueText& field(const QString& name, const std::optional<qint64>& value) {
        return field(name, value ? QString::number(*value) : QStringLiteral("null"));
    }
    ValueText& field(const QString& name, bool value) {
        return field(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    ValueText& field(const QString& name, const std::optional<bool>& value) {
        // A present value goes to the bool overload and prints true or false; an absent one prints
        // null.
        return value ? field(name, *value) : field(name, QStringLiteral("null"));
    }

    QString text() const {
        return name_ + QLatin1Char('(') + fields_.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

private:
    QString name_;
    QStringList fields_;
};

} // namespace orv
