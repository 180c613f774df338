// The PostgreSQL store: a database named by a libpq connection URI
// ("postgresql://user@host:port/database"); tables live in the connection's current
// schema. Rows go in through COPY inside a transaction.

#include "platform/automation/dao/dao_store.h"

#include "framework/exceptions.h"
#include "framework/server_cancel.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <memory>

namespace {

class Result {
public:
    explicit Result(PGresult* R) : FR(R) {}
    ~Result() { PQclear(FR); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return FR; }
    int Rows() const { return PQntuples(FR); }
    std::string Text(int Row, int Col) const
    {
        return std::string(PQgetvalue(FR, Row, Col), static_cast<std::size_t>(PQgetlength(FR, Row, Col)));
    }

private:
    PGresult* FR;
};

std::string ConnectionMessage(PGconn* Conn)
{
    std::string m = Conn ? PQerrorMessage(Conn) : "out of memory";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    return m;
}

// One value in COPY's text format.
void AppendCopyValue(std::string& Out, const DaoValue& V, DaoType Type)
{
    static const char* hex = "0123456789abcdef";
    switch (V.Kind) {
    case DaoValue::Null:
        Out += "\\N";
        return;
    case DaoValue::Integer:
        if (Type == DaoType::Boolean) {
            Out += V.Int ? 't' : 'f';
        } else {
            char buf[24];
            Out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, V.Int).ptr - buf));
        }
        return;
    case DaoValue::Real: {
        // The shortest digits that read back as the same double.
        char buf[40];
        Out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, V.Dbl).ptr - buf));
        return;
    }
    case DaoValue::Blob:
        // bytea in hex form; the backslash itself is escaped for COPY.
        Out += "\\\\x";
        {
            const std::size_t at = Out.size();
            Out.resize(at + 2 * V.Str.size());
            char* w = Out.data() + at;
            for (unsigned char c : V.Str) {
                *w++ = hex[c >> 4];
                *w++ = hex[c & 15];
            }
        }
        return;
    case DaoValue::Text: {
        // Runs of ordinary characters go in whole.
        const char* p = V.Str.data();
        const char* end = p + V.Str.size();
        while (p < end) {
            const char* run = p;
            while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\0')
                ++p;
            Out.append(run, static_cast<std::size_t>(p - run));
            if (p == end)
                break;
            const char c = *p++;
            switch (c) {
            case '\\': Out += "\\\\"; break;
            case '\t': Out += "\\t"; break;
            case '\n': Out += "\\n"; break;
            case '\r': Out += "\\r"; break;
            default: throw Exception("PostgreSQL text cannot hold a NUL character");
            }
        }
        return;
    }
    }
}

class PostgresStore;

// Rows go to the server in pieces of this size. Small enough that the server, reading
// while the next rows are made, never lets the socket fill: a large piece made the
// sender wait for the server to catch up, and then the server wait for the sender.
constexpr std::size_t SendSize = 64 * 1024;

class PostgresInserter : public DaoInserter {
public:
    PostgresInserter(PostgresStore& Store, std::string CopySql, std::vector<DaoFieldDef> Fields)
        : FStore(Store), FCopySql(std::move(CopySql)), FFields(std::move(Fields)) {}
    ~PostgresInserter() override;

    void Insert(const std::vector<DaoValue>& Row) override;
    void Flush() override;
    void Discard() override;

private:
    void SendBuffer();

    PostgresStore& FStore;
    std::string FCopySql;
    std::vector<DaoFieldDef> FFields;
    std::string FBuffer;
    bool FCopying = false;
};

// A connection URI fit for a message: the password of "scheme://user:password@..." and
// of a "password=" parameter shown as "***".
std::string ShownUri(const std::string& Uri)
{
    std::string shown = Uri;
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t at = shown.find('@', scheme + 3);
        const std::size_t colon = shown.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            shown.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t p = 0; (p = shown.find("password=", p)) != std::string::npos;) {
        if (p > 0 && shown[p - 1] != '?' && shown[p - 1] != '&') {
            p += 9;
            continue;
        }
        const std::size_t end = shown.find('&', p);
        shown.replace(p + 9, (end == std::string::npos ? shown.size() : end) - p - 9, "***");
        p += 12;
    }
    return shown;
}

// Makes the database a connection URI names, through the server's maintenance database
// ("postgres") with the URI's other settings; raises with the server's reason when the
// user may not.
void CreatePostgresDatabase(const std::string& Uri)
{
    std::string name;
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(Uri.c_str(), &error)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, "dbname") == 0 && o->val)
                name = o->val;
        PQconninfoFree(options);
    }
    if (error)
        PQfreemem(error);
    if (name.empty())
        throw Exception("The connection '" + ShownUri(Uri) + "' names no database to create");
    const char* keys[] = {"dbname", "dbname", nullptr};
    const char* values[] = {Uri.c_str(), "postgres", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    std::string failure;
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        failure = ConnectionMessage(conn);
    } else {
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + QuoteIdentifier(name)).c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            failure = ConnectionMessage(conn);
        PQclear(r);
    }
    PQfinish(conn);
    if (!failure.empty())
        throw Exception("Could not create the database '" + name + "': " + failure);
}

class PostgresStore : public DaoStore {
public:
    PostgresStore(const std::string& Uri, const std::string& Password, bool CreateMissing = false)
    {
        try {
            Connect(Uri, Password);
        } catch (const Exception&) {
            // A database that is not there yet is made, when the run was asked to make
            // one; anything else is the connection's own failure.
            if (!CreateMissing || FMessage.find("does not exist") == std::string::npos)
                throw;
            CreatePostgresDatabase(Uri);
            Connect(Uri, Password);
        }
    }

    void Connect(const std::string& Uri, const std::string& Password)
    {
        const char* keys[] = {"dbname", Password.empty() ? nullptr : "password", nullptr};
        const char* values[] = {Uri.c_str(), Password.c_str(), nullptr};
        FConn = PQconnectdbParams(keys, values, 1);
        if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
            FMessage = ConnectionMessage(FConn);
            PQfinish(FConn);
            FConn = nullptr;
            throw Exception("Could not connect to the database '" + ShownUri(Uri) + "': " + FMessage);
        }
        PQsetClientEncoding(FConn, "UTF8");
        // An interruption cancels what the server runs for this connection: a write
        // that waits for a lock another session holds fails, and is rolled back.
        FCancel = std::make_unique<TServerCancel>(FConn);
        Exec("SET client_min_messages TO warning");
    }
    ~PostgresStore() override
    {
        FCancel.reset();
        PQfinish(FConn);
    }
    std::string FMessage; // why the last connection failed

    DaoDialect Dialect() const override { return DaoDialect::Postgres; }

    std::vector<DaoTableInfo> Tables() override
    {
        EndCopy();
        Result r(Query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relkind IN ('r', 'p') AND n.nspname = current_schema() ORDER BY c.oid",
                       {}));
        std::vector<DaoTableInfo> tables;
        for (int i = 0; i < r.Rows(); ++i)
            tables.push_back({r.Text(i, 0), false});
        return tables;
    }

    std::vector<DaoFieldDef> Columns(const std::string& Table) override
    {
        EndCopy();
        Result r(Query("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull FROM pg_attribute a "
                       "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = current_schema() AND c.relname = $1 AND a.attnum > 0 "
                       "AND NOT a.attisdropped ORDER BY a.attnum",
                       {Table}));
        std::vector<DaoFieldDef> fields;
        for (int i = 0; i < r.Rows(); ++i) {
            DaoFieldDef f;
            f.Name = r.Text(i, 0);
            DaoTypeFromDeclared(r.Text(i, 1), DaoDialect::Postgres, f.Type, f.Size);
            f.Required = r.Text(i, 2) == "t";
            fields.push_back(std::move(f));
        }
        if (fields.empty())
            throw Exception("The table '" + Table + "' does not exist");
        return fields;
    }

    void DropTable(const std::string& Table) override { Exec("DROP TABLE " + QuoteIdentifier(Table)); }

    void CreateTable(const std::string& Table, const std::vector<DaoFieldDef>& Fields) override
    {
        // The server would cut longer names to 63 bytes and then not find them (or
        // find two columns of one name): such names are refused before the statement.
        auto limit = [](const std::string& Name, const char* What) {
            if (Name.size() > 63)
                throw Exception(std::string("The ") + What + " name '" + Name + "' is " + std::to_string(Name.size()) +
                                " bytes long; PostgreSQL names hold at most 63 bytes");
        };
        limit(Table, "table");
        for (const DaoFieldDef& f : Fields)
            limit(f.Name, "column");
        Exec(DaoCreateTableSql(Table, Fields, DaoDialect::Postgres));
    }

    std::unique_ptr<DaoInserter> PrepareInsert(const std::string& Table, const std::vector<DaoFieldDef>& Fields) override
    {
        std::string names;
        for (std::size_t i = 0; i < Fields.size(); ++i)
            names += (i ? ", " : "") + QuoteIdentifier(Fields[i].Name);
        return std::make_unique<PostgresInserter>(*this, "COPY " + QuoteIdentifier(Table) + " (" + names + ") FROM STDIN",
                                                  Fields);
    }

    void Begin() override
    {
        Exec("BEGIN");
        FInTransaction = true;
    }
    void Commit() override
    {
        Exec("COMMIT");
        FInTransaction = false;
    }
    void Rollback() override
    {
        if (FActiveCopy)
            FActiveCopy->Discard();
        FInTransaction = false;
        Exec("ROLLBACK");
    }

    // Every other statement waits until a running COPY has ended.
    void EndCopy()
    {
        if (FActiveCopy)
            FActiveCopy->Flush();
    }

    void Exec(const std::string& Sql)
    {
        EndCopy();
        Result r(PQexec(FConn, Sql.c_str()));
        Check(r, Sql);
    }

    PGresult* Query(const std::string& Sql, const std::vector<std::string>& Params)
    {
        std::vector<const char*> values;
        for (const auto& p : Params)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(FConn, Sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                   nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            std::string message = ConnectionMessage(FConn);
            PQclear(r);
            throw Exception("PostgreSQL: " + message);
        }
        return r;
    }

    void Check(const Result& R, const std::string& What)
    {
        const ExecStatusType s = PQresultStatus(R.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN)
            throw Exception("PostgreSQL: " + ConnectionMessage(FConn) + " (" + What.substr(0, 200) + ")");
    }

    PGconn* Conn() const { return FConn; }
    bool InTransaction() const { return FInTransaction; }
    PostgresInserter* FActiveCopy = nullptr;

private:
    PGconn* FConn = nullptr;
    std::unique_ptr<TServerCancel> FCancel; // while FConn is open
    bool FInTransaction = false;
};

PostgresInserter::~PostgresInserter()
{
    try {
        Flush();
    } catch (const Exception&) {
    }
}

void PostgresInserter::Insert(const std::vector<DaoValue>& Row)
{
    if (!FCopying) {
        FStore.EndCopy();
        Result r(PQexec(FStore.Conn(), FCopySql.c_str()));
        FStore.Check(r, FCopySql);
        FCopying = true;
        FStore.FActiveCopy = this;
    }
    for (std::size_t i = 0; i < Row.size(); ++i) {
        if (i)
            FBuffer += '\t';
        AppendCopyValue(FBuffer, Row[i], FFields[i].Type);
    }
    FBuffer += '\n';
    if (FBuffer.size() >= SendSize)
        SendBuffer();
    // Without a transaction every row is its own change, done at once.
    if (!FStore.InTransaction())
        Flush();
}

void PostgresInserter::SendBuffer()
{
    if (FBuffer.empty())
        return;
    if (PQputCopyData(FStore.Conn(), FBuffer.data(), static_cast<int>(FBuffer.size())) != 1)
        throw Exception("PostgreSQL: " + ConnectionMessage(FStore.Conn()));
    FBuffer.clear();
}

void PostgresInserter::Flush()
{
    if (!FCopying)
        return;
    FCopying = false;
    FStore.FActiveCopy = nullptr;
    SendBuffer();
    if (PQputCopyEnd(FStore.Conn(), nullptr) != 1)
        throw Exception("PostgreSQL: " + ConnectionMessage(FStore.Conn()));
    std::string error;
    while (PGresult* r = PQgetResult(FStore.Conn())) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && error.empty())
            error = ConnectionMessage(FStore.Conn());
        PQclear(r);
    }
    if (!error.empty())
        throw Exception("PostgreSQL: " + error);
}

void PostgresInserter::Discard()
{
    FBuffer.clear();
    if (!FCopying)
        return;
    FCopying = false;
    FStore.FActiveCopy = nullptr;
    PQputCopyEnd(FStore.Conn(), "rolled back");
    while (PGresult* r = PQgetResult(FStore.Conn()))
        PQclear(r);
}

} // namespace

std::unique_ptr<DaoStore> OpenPostgresStore(const std::string& Uri, const std::string& Password, bool CreateMissing)
{
    return std::make_unique<PostgresStore>(Uri, Password, CreateMissing);
}
