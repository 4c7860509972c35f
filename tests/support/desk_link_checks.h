// What the desktop's link tests read back after the probe ran against the
// test storage server: the settings database through the sqlite3 shell, a
// file's bytes, a session filter's excluded folders, the server's requests
// of one action, and the server folders a scenario's tree must hold.
// Header-only; the including test links the filter library and the
// storage server peer.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <json/json.h>

#include <string>
#include <vector>

#include "BlackList2.h"
#include "support/StorageServer.h"

namespace desktest {

// The folders above `path` (and it) as items of a scenario's tree.
inline QString TreeItems(const QString& path)
{
    QStringList items;
    QString at;
    for (const QString& piece : path.split('/', Qt::SkipEmptyParts)) {
        at += "/" + piece;
        items << "\"" + at + "\": {\"file_type\": \"dir\"}";
    }
    return items.join(", ");
}

// The sqlite3 shell's answer to `query` on `db`, or what it said failing.
inline QString Sql(const QString& db, const QString& query)
{
    QProcess sqlite;
    sqlite.start("sqlite3", {"-cmd", ".timeout 10000", db, query});
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return "<sqlite3: " + QString::fromUtf8(sqlite.readAllStandardError()) + ">";
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable " + path.toUtf8() + ">");
}

// The excluded folders ("black_dir_prefix") of the filter file `path`.
inline QStringList DirPrefixes(const QString& path)
{
    BlackList2 filter;
    if (filter.Load(ustring(QFile::encodeName(path).constData())) != 0) return {"<load failed>"};
    Filter* rules = filter.GetFilter();
    filter.ReturnFilter();
    QStringList values;
    const auto& set = rules->common.black_dir_prefix;
    for (uint32_t i = 0; i < set.count; ++i) values << QString::fromUtf8(set.items[i]);
    return values;
}

// The requests of one action, in order.
inline std::vector<Json::Value> Requests(const prototest::StorageServer& server, const std::string& action)
{
    std::vector<Json::Value> out;
    for (const Json::Value& r : server.Requests()) {
        if (r["action"].asString() == action) out.push_back(r["request"]);
    }
    return out;
}

}  // namespace desktest
