// tabrix-export run as a child process: exports read back by LibreOffice, specification
// files in and out, and the refusals of bad usage and bad sources.

#include "tests/support/libreoffice_reader.h"
#include "tests/support/test_databases.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pty.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

class ExportCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString connection = "export_cli_source";
        {
            QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), connection);
            ExecSql(db, {"CREATE TABLE staff (id INTEGER PRIMARY KEY, name VARCHAR(20), salary NUMERIC(10,2))",
                         "INSERT INTO staff VALUES (1, 'Ann', 1234.5)", "INSERT INTO staff VALUES (2, 'Bob', 0)"});
        }
        DropConnection(connection);
    }

    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    // The URI of the private server with Db's schema as the search path.
    static std::string PostgresUri(const QSqlDatabase& Db)
    {
        QSqlQuery schema("SELECT current_schema()", Db);
        schema.next();
        std::map<std::string, std::string> settings;
        std::istringstream words(PostgresConnectionString());
        for (std::string word; words >> word;)
            settings[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
        return "postgresql://" + settings["user"] + "@/" + settings["dbname"] + "?host=" + settings["host"] + "&port="
               + settings["port"] + "&options=-c%20search_path%3D" + schema.value(0).toString().toStdString();
    }

    RunResult Run(const std::vector<std::string>& Args, const std::string& PathFirst = {}) const
    {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        if (!PathFirst.empty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PATH", QString::fromStdString(PathFirst) + ":" + env.value("PATH"));
            process.setProcessEnvironment(env);
        }
        QStringList args;
        for (const auto& a : Args)
            args << QString::fromStdString(a);
        process.start(QStringLiteral(TABRIX_EXPORT_EXE), args);
        RunResult result;
        if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        if (process.exitStatus() == QProcess::NormalExit)
            result.ExitCode = process.exitCode();
        result.Out = process.readAllStandardOutput().toStdString();
        result.Err = process.readAllStandardError().toStdString();
        return result;
    }

    // A folder holding a stand-in sendmail: it keeps the message in "message" and ends
    // with Code.
    std::string StandInSendmail(int Code) const
    {
        std::filesystem::create_directory(Path("bin"));
        std::ofstream(Path("bin/sendmail")) << "#!/bin/sh\ncat > '" << Path("message") << "'\nexit " << Code << "\n";
        std::filesystem::permissions(Path("bin/sendmail"), std::filesystem::perms::owner_all);
        return Path("bin");
    }

    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir dir;
};

TEST_F(ExportCliTest, TablesAndQueriesToWordDocumentsReadBackByLibreOffice)
{
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    struct Case {
        std::vector<std::string> Source;
        std::string Output;
        std::vector<std::vector<std::string>> Rows;
    };
    const Case cases[] = {
        {{"--table", "staff", "--title"}, "staff.docx", {{"id", "name", "salary"}, {"1", "Ann", "1234.50"}, {"2", "Bob", "0.00"}}},
        {{"--query", "SELECT name FROM staff WHERE id = 2", "--no-title"}, "bob.doc", {{"Bob"}}},
        {{"--query-file", "ann.sql", "--no-title"}, "ann.rtf", {{"Ann"}}},
    };
    std::ofstream(Path("ann.sql")) << "WITH people AS (SELECT name FROM staff WHERE id = 1)\nSELECT name FROM people;\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Output);
        std::vector<std::string> args{"shop.db", "-o", c.Output, "--quiet"};
        args.insert(args.end(), c.Source.begin(), c.Source.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out, "");
        const LoDocument doc = ReadWithLibreOffice(Path(c.Output));
        ASSERT_EQ(doc.Tables.size(), 1u);
        // The word exporter's table may end in an empty row.
        ASSERT_GE(doc.Tables[0].Rows.size(), c.Rows.size());
        for (std::size_t row = 0; row < c.Rows.size(); ++row)
            for (std::size_t col = 0; col < c.Rows[row].size(); ++col)
                EXPECT_EQ(doc.Tables[0].Cell(row, col), c.Rows[row][col]) << row << "," << col;
    }
    // Without --quiet every file written is printed.
    const RunResult r = Run({"shop.db", "--table", "staff", "--rows-per-file", "1", "-o", "again.rtf"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "Written: " + Path("again.rtf") + "\nWritten: " + Path("again001.rtf") + "\n");
    EXPECT_EQ(r.Err, "") << "no progress bar on a pipe";
}

TEST_F(ExportCliTest, SpecificationSetsTitlesHiddenColumnsHeaderAndFormatsAndOptionsAfterItWin)
{
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    std::ofstream(Path("staff.kve")) << "[Common]\r\nAddTitle=1\r\nExportIfEmpty=1\r\nOptions=434\r\n"
                                        "[Mappings]\r\nMap0=id = \r\nMap1=name = Person\r\nMap2=salary = Pay\r\n"
                                        "[Header]\r\nHeader0=Staff list\r\nHeader1=replaced\r\n"
                                        "[Footer]\r\nFooter0=The end\r\n"
                                        "[DataFormat]\r\nDecimalSeparator=2C\r\nThousandSeparator=00\r\n";
    const RunResult r = Run({"shop.db", "--table", "staff", "--header", "first", "--spec", "staff.kve", "--header",
                             "Staff list", "--blank-if-zero", "-o", "out.docx"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const LoDocument doc = ReadWithLibreOffice(Path("out.docx"));
    ASSERT_EQ(doc.Tables.size(), 1u);
    const LoTable& t = doc.Tables[0];
    ASSERT_GE(t.Rows.size(), 3u);
    ASSERT_EQ(t.Rows[0].size(), 2u);
    EXPECT_EQ(t.Cell(0, 0), "Person");
    EXPECT_EQ(t.Cell(0, 1), "Pay");
    EXPECT_EQ(t.Cell(1, 1), "1234,50");
    EXPECT_EQ(t.Cell(2, 1), "");
    std::vector<std::string> paragraphs;
    for (const LoText& p : doc.Paragraphs)
        if (!p.Text.empty())
            paragraphs.push_back(p.Text);
    EXPECT_EQ(paragraphs, (std::vector<std::string>{"Staff list", "The end"}));
}

TEST_F(ExportCliTest, SavedSpecificationIsWhatLoadingItGivesBack)
{
    const RunResult first = Run({"shop.db", "--table", "staff", "--title", "--header", "Top", "--header", "Second",
                                 "--footer", "Bottom", "--style", "brick", "--layout", "reversed", "--blank-if-zero",
                                 "--merge", "--rows-per-file", "100", "--mail", "boss@example.com", "--save-spec",
                                 "a.kve", "--name", "Staff", "-o", "a.doc", "-q"},
                                StandInSendmail(0));
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    const RunResult second = Run({"shop.db", "--table", "staff", "--spec", "a.kve", "--save-spec", "b.kve", "--name",
                                  "Staff", "-o", "a.doc", "-q"},
                                 StandInSendmail(0));
    ASSERT_EQ(second.ExitCode, 0) << second.Err;
    const std::string saved = Read(Path("a.kve"));
    for (const char* line : {"Specification=Staff", "AddTitle=1", "BlankIfZero=1", "Header1=Second", "Footer0=Bottom",
                             "Style=3", "Layout=1", "Recipient=boss@example.com", "ActionAfterExport=2"})
        EXPECT_NE(saved.find(std::string(line) + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(Read(Path("b.kve")), saved);
}

TEST_F(ExportCliTest, MailAfterTheExportAndItsFailureIsTold)
{
    for (int code : {0, 1}) {
        SCOPED_TRACE(code);
        const RunResult r = Run({"shop.db", "--table", "staff", "--mail", "boss@example.com", "-o", "m.rtf", "-q"},
                                StandInSendmail(code));
        EXPECT_EQ(r.ExitCode, code) << r.Err;
        EXPECT_TRUE(std::filesystem::exists(Path("m.rtf")));
        EXPECT_NE(Read(Path("message")).find("To: boss@example.com"), std::string::npos) << Read(Path("message"));
        EXPECT_EQ(r.Err.find("could not be mailed") != std::string::npos, code != 0) << r.Err;
    }
}

TEST_F(ExportCliTest, OpenAfterTheExportHandsTheTargetToTheDesktop)
{
    const std::string bin = StandInSendmail(0);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << Path("opened.tmp") << "'\nmv '"
                                     << Path("opened.tmp") << "' '" << Path("opened") << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const RunResult r = Run({"shop.db", "--table", "staff", "--open", "-o", "o.docx", "-q"}, bin);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The desktop's opener runs on its own; wait for it a while.
    for (int i = 0; i < 200 && !std::filesystem::exists(Path("opened")); ++i)
        ::usleep(50000);
    EXPECT_EQ(Read(Path("opened")), Path("o.docx"));
}

// A specification is data from whoever wrote it: it neither opens nor mails the target
// unless the command line asks, --save-spec replaces nothing but a specification (nor a
// file the run writes), and a specification without a [Text] section leaves the target's
// record separator as its kind has it.
TEST_F(ExportCliTest, SpecificationFilesNeitherActNorReplaceUnasked)
{
    // Stand-ins for the desktop's opener and both mail programs: each start is noted in
    // "ran", which is never cleared, so an opener that starts late is still seen.
    std::filesystem::create_directory(Path("bin"));
    for (const std::string program : {"xdg-open", "xdg-email", "sendmail"}) {
        std::ofstream(Path("bin/" + program)) << "#!/bin/sh\n" << (program == "sendmail" ? "cat >/dev/null\n" : "")
                                              << "echo " << program << " \"$@\" >> '" << Path("ran") << "'\n";
        std::filesystem::permissions(Path("bin/" + program), std::filesystem::perms::owner_all);
    }
    std::filesystem::copy_file(Path("shop.db"), Path("other.db"));
    const std::string mail = "[Common]\r\nAddTitle=1\r\nActionAfterExport=2\r\n[SendTo]\r\nRecipient=boss@example.com\r\n"
                             "OpenDialog=0\r\n";
    const std::string csv = "id,name,salary\r\n1,Ann,1234.50\r\n2,Bob,0.00\r\n";
    struct Case {
        std::vector<std::string> Args; // after the source and --table
        std::string Spec;              // s.kve, when not empty
        int Code;
        std::string Err;               // in standard error; empty: nothing there
        std::string Ran;               // what the stand-ins note
        // Files and their text afterwards; "-" for none, "=" for as it was.
        std::vector<std::pair<std::string, std::string>> Files;
    };
    const Case cases[] = {
        {{"-o", "m.csv", "--spec", "s.kve"}, mail, 0,
         "tabrix-export: the specification s.kve asks to mail the file to boss@example.com after the export; "
         "not done without --after mail\n", "", {{"m.csv", csv}}},
        {{"-o", "o.csv", "--spec", "s.kve"}, "[Common]\r\nAddTitle=1\r\nActionAfterExport=1\r\n", 0,
         "tabrix-export: the specification s.kve asks to open the file after the export; not done without --after "
         "open\n", "", {{"o.csv", csv}}},
        {{"-o", "n.csv", "--spec", "s.kve", "--after", "none"}, mail, 0, "", "", {{"n.csv", csv}}},
        {{"-o", "a.csv", "--spec", "s.kve", "--after", "mail"}, mail, 0, "", "sendmail -t -i\n", {{"a.csv", csv}}},
        {{"-o", "b.tsv", "--after", "open"}, "", 0, "", "xdg-open " + Path("b.tsv") + "\n",
         {{"b.tsv", "id\tname\tsalary\n1\tAnn\t1234.50\n2\tBob\t0.00\n"}}},
        {{"-o", "x.csv", "--after", "later"}, "", 2, "--after takes open, mail or none", "", {{"x.csv", "-"}}},
        {{"-o", "x.csv", "--save-spec", "other.db"}, "", 2,
         "--save-spec other.db is an existing file that is not a specification (it has no [Common] section)", "",
         {{"other.db", "="}, {"x.csv", "-"}}},
        {{"-o", "rp.xlsx", "--rows-per-file", "1", "--save-spec", "rp001.xlsx"}, "", 2,
         "--save-spec rp001.xlsx is one of the numbered files --rows-per-file writes", "",
         {{"rp.xlsx", "-"}, {"rp001.xlsx", "-"}}},
    };
    std::string ran;
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        if (!c.Spec.empty())
            std::ofstream(Path("s.kve")) << c.Spec;
        std::map<std::string, std::string> before;
        for (const auto& [file, text] : c.Files)
            if (text == "=")
                before[file] = Read(Path(file));
        std::vector<std::string> args{"shop.db", "--table", "staff", "-q"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args, Path("bin"));
        EXPECT_EQ(r.ExitCode, c.Code) << r.Err;
        if (c.Err.empty())
            EXPECT_EQ(r.Err, "");
        else
            EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        ran += c.Ran;
        // The opener runs on its own; wait for it a while.
        for (int i = 0; i < 200 && Read(Path("ran")) != ran; ++i)
            ::usleep(50000);
        EXPECT_EQ(Read(Path("ran")), ran);
        for (const auto& [file, text] : c.Files) {
            if (text == "-")
                EXPECT_FALSE(std::filesystem::exists(Path(file))) << file;
            else if (text == "=")
                EXPECT_TRUE(Read(Path(file)) == before[file]) << file << " was changed";
            else
                EXPECT_EQ(Read(Path(file)), text) << file;
        }
    }
}

// A Ctrl+C while the server keeps the run waiting (another session holds the table
// locked) cancels the server's statement: the program ends with 130 and writes nothing,
// instead of waiting for the lock, which this test never gives up.
TEST_F(ExportCliTest, InterruptCancelsTheStatementTheServerKeepsWaiting)
{
    std::string why;
    if (!PostgresAvailable(&why))
        GTEST_FAIL() << why;
    {
        QSqlDatabase db = OpenPostgresDatabase("export_cli_lock");
        ExecSql(db, {"CREATE TABLE held (id INTEGER)", "INSERT INTO held VALUES (1)"});
        const std::string uri = PostgresUri(db);
        ASSERT_TRUE(db.transaction());
        ExecSql(db, {"LOCK TABLE held IN ACCESS EXCLUSIVE MODE"});
        // Reading the table, and writing into it as the target of a copy.
        const std::vector<QStringList> runs = {
            {QString::fromStdString(uri), "--table", "held", "-o", "held.csv"},
            {QString::fromStdString(uri), "--query", "SELECT * FROM held", "-o", "held.csv"},
            {"shop.db", "--query", "SELECT id FROM staff", "--to", "database", "-o", QString::fromStdString(uri),
             "--into", "held", "--merge"}};
        for (const QStringList& run : runs) {
            const std::string source = run.join(' ').toStdString();
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.start(QStringLiteral(TABRIX_EXPORT_EXE), run);
            ASSERT_TRUE(process.waitForStarted(30000));
            // Until the server makes it wait for the lock (the activity is read anew: a
            // transaction keeps the first view it had).
            for (int tries = 0; tries < 600; ++tries) {
                ExecSql(db, {"SELECT pg_stat_clear_snapshot()"});
                QSqlQuery waiting("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'", db);
                if (waiting.next() && waiting.value(0).toInt() > 0)
                    break;
                ::usleep(50000);
            }
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
            const bool ended = process.waitForFinished(60000);
            if (!ended)
                process.kill(), process.waitForFinished();
            ASSERT_TRUE(ended) << source << ": still waiting for the server";
            EXPECT_EQ(process.exitCode(), 128 + SIGINT) << source << process.readAllStandardError().toStdString();
            EXPECT_FALSE(std::filesystem::exists(Path("held.csv"))) << source;
        }
        db.rollback();
        QSqlQuery rows("SELECT count(*) FROM held", db);
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toInt(), 1) << "the copy was not rolled back";
    }
    DropConnection("export_cli_lock");
}

TEST_F(ExportCliTest, PostgresSourceIsReadOnlyAndTargetTakesRows)
{
    std::string why;
    if (!PostgresAvailable(&why))
        GTEST_FAIL() << why;
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    std::string uri, archive;
    {
        QSqlDatabase db = OpenPostgresDatabase("export_cli_pg");
        ExecSql(db, {"CREATE TABLE staff (id INTEGER PRIMARY KEY, name VARCHAR(20))", "CREATE SEQUENCE counter",
                     "INSERT INTO staff VALUES (1, 'Ann')"});
        uri = PostgresUri(db);
        archive = uri.substr(uri.rfind("%3D") + 3) + "_Archive";
        ExecSql(db, {"CREATE SCHEMA \"" + archive + "\""});
    }
    DropConnection("export_cli_pg");
    const RunResult ok = Run({uri, "--table", "staff", "-o", "pg.rtf", "-q"});
    ASSERT_EQ(ok.ExitCode, 0) << ok.Err;
    const LoDocument doc = ReadWithLibreOffice(Path("pg.rtf"));
    ASSERT_EQ(doc.Tables.size(), 1u);
    EXPECT_EQ(doc.Tables[0].Cell(1, 1), "Ann");
    const RunResult write = Run({uri, "--query", "SELECT nextval('counter')", "-o", "x.rtf"});
    EXPECT_EQ(write.ExitCode, 1);
    EXPECT_NE(write.Err.find("read-only transaction"), std::string::npos) << write.Err;
    EXPECT_FALSE(std::filesystem::exists(Path("x.rtf")));

    // The same server as a target: a table of the SQLite source goes into a schema of
    // it. A password given in the URI is shown in no message.
    const std::string withPassword = "postgresql://" + uri.substr(13, uri.find('@') - 13) + ":s3cret" + uri.substr(uri.find('@'));
    const RunResult into =
        Run({"shop.db", "--table", "staff", "--to", "database", "-o", withPassword, "--into", archive + ".people"});
    ASSERT_EQ(into.ExitCode, 0) << into.Err;
    EXPECT_EQ(into.Out.find("s3cret"), std::string::npos) << into.Out;
    EXPECT_NE(into.Out.find(":***@"), std::string::npos) << into.Out;
    const RunResult refused = Run({"shop.db", "--table", "staff", "--to", "database", "-o", withPassword, "--into",
                                   archive + ".people", "--header", "h"});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_EQ(refused.Err.find("s3cret"), std::string::npos) << refused.Err;
    std::vector<std::string> rows;
    {
        QSqlDatabase db = OpenPostgresDatabase("export_cli_pg_into");
        QSqlQuery q("SELECT id, name, salary FROM \"" + QString::fromStdString(archive) + "\".people ORDER BY id", db);
        while (q.next())
            rows.push_back(q.value(0).toString().toStdString() + "|" + q.value(1).toString().toStdString() + "|"
                           + q.value(2).toString().toStdString());
    }
    DropConnection("export_cli_pg_into");
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Ann|1234.5", "2|Bob|0"}));
}

TEST_F(ExportCliTest, BadUsageAndBadSourcesFailWithAReasonAndNoOutput)
{
    std::ofstream(Path("text.db")) << "this is not a database, only some text that is long enough\n";
    std::filesystem::copy_file(Path("shop.db"), Path("shop.rtf"));
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    };
    const Case cases[] = {
        {{"--table", "staff", "-o", "x.docx"}, 2, "no SOURCE"},
        {{"shop.db", "-o", "x.docx"}, 2, "--query SQL or --query-file FILE"},
        {{"shop.db", "--table", "staff", "--query", "SELECT 1", "-o", "x.docx"}, 2, "--query SQL or --query-file FILE"},
        {{"shop.db", "--table", "staff"}, 2, "no TARGET"},
        {{"shop.db", "--table", "staff", "-o", "x.xyz"}, 2, "known: .doc, .rtf, .docx, .xls, .xlsx, .csv, .tsv, .txt, .json, .jsonl, .htm, .html, .xml, .sql, .slk, .dif, .ldif, .pdf, --to database"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--bogus"}, 2, "unknown option --bogus"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--style", "pink"}, 2, "unknown style 'pink'"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--rows-per-file", "-3"}, 2, "--rows-per-file"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--into", "t"}, 2, "--into is only for --to database"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--header"}, 2, "option --header needs a value"},
        {{"shop.rtf", "--table", "staff", "-o", "shop.rtf"}, 2, "is the source database"},
        {{"shop.db", "--table", "staff", "--to", "docx", "-o", "x"}, 2, "--to takes only 'database'"},
        {{"shop.db", "--table", "staff", "--to", "database", "-o", "shop.db", "--into", "copy"}, 2,
         "is the file the rows are read from"},
        {{"shop.db", "--table", "staff", "-o", "x.xlsx", "--layout", "tabular"}, 2, "--layout is only for documents"},
        {{"shop.db", "--table", "staff", "--to", "database", "-o", "x.db", "--into", "t", "--rows-per-file", "1"}, 2,
         "--rows-per-file is only for documents and workbooks"},
        {{"shop.db", "--table", "staff", "-o", "x.xls", "--sheet", "a/b"}, 2, "--sheet 'a/b': a sheet name holds none of"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--sheet", "s"}, 2, "--sheet is only for .xlsx and .xls"},
        {{"shop.db", "--table", "staff", "-o", "x.docx", "--direct"}, 2, "--direct is only for .xls and .rtf"},
        {{"shop.db", "--table", "staff", "-o", "x.xls", "--direct", "--merge"}, 2, "--merge into an .xls workbook"},
        {{"missing.db", "--table", "staff", "-o", "x.docx"}, 1, "missing.db does not exist"},
        {{"shop.db/inner.db", "--table", "staff", "-o", "x.docx"}, 1, "cannot read the source shop.db/inner.db: Not a directory"},
        {{"text.db", "--table", "staff", "-o", "x.docx"}, 1, "not a database"},
        {{"shop.db", "--table", "nobody", "-o", "x.docx"}, 1, "Cannot open \"SELECT * FROM \"nobody\"\": no such table: nobody\n"},
        {{"shop.db", "--query", "SELEC name FROM staff", "-o", "x.docx"}, 1, "syntax error"},
        {{"shop.db", "--table", "staff", "--spec", "none.kve", "-o", "x.docx"}, 1, "none.kve does not exist"},
        {{"shop.db", "--table", "staff", "--to", "database", "-o", "postgresql://u:pw@127.0.0.1:1/db?password=zz", "--into",
          "t"},
         1, "'postgresql://u:***@127.0.0.1:1/db?password=***': "},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const RunResult r = Run(c.Args);
        EXPECT_EQ(r.ExitCode, c.Code) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        // One line for the reason (and one pointing to --help for bad usage), in the
        // form of a command line, not of a dialog.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), c.Code == 2 ? 2 : 1) << r.Err;
        EXPECT_EQ(r.Err.rfind("tabrix-export: ", 0), 0u) << r.Err;
        EXPECT_EQ(r.Err.find("Error of data export"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(Path("x.docx")));
        EXPECT_FALSE(std::filesystem::exists(Path("missing.db")));
    }
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("Examples:"), std::string::npos);
}

// Nothing the user did not ask to lose is lost: each refusal ends before a byte is
// written, and names what it refused.
TEST_F(ExportCliTest, RefusalsThatKeepSourcesTargetsAndTablesWhole)
{
    ASSERT_EQ(Run({"shop.db", "--table", "staff", "--to", "database", "-o", "copy.db", "--into", "people", "-q"})
                  .ExitCode,
              0);
    std::filesystem::create_hard_link(Path("shop.db"), Path("also-shop.db"));
    std::ofstream(Path("old.kve")) << "[Common]\r\nAddTitle=0\r\n";
    std::ofstream(Path("empty.kve"));
    std::ofstream(Path("bad.kve")) << "[Common]\r\nOptions=434\r\n[ExportStyle]\r\nStyle=99\r\n";
    std::ofstream(Path("kept.docx")) << "the user's own";
    std::filesystem::permissions(Path("kept.docx"), std::filesystem::perms(0444));
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Message;
        std::string Untouched;
    };
    const Case cases[] = {
        {{"--save-spec", "also-shop.db", "-o", "x.docx"}, 2, "--save-spec also-shop.db is the source database", "shop.db"},
        {{"--save-spec", "copy.db", "-o", "copy.db", "--to", "database", "--into", "t"}, 2, "is the target", "copy.db"},
        {{"--to", "database", "-o", "copy.db", "--into", "PEOPLE"}, 2, "the table PEOPLE exists already in copy.db: add --replace", "copy.db"},
        {{"--spec", "shop.db", "-o", "x.docx"}, 2, "cannot use shop.db as a specification: it has no [Common] section", "shop.db"},
        {{"--spec", "empty.kve", "-o", "x.docx"}, 2, "cannot use empty.kve as a specification", "empty.kve"},
        {{"--spec", "bad.kve", "-o", "x.docx"}, 2, "bad.kve as a specification: the value of Style ('99') is not from 0 to 11", "bad.kve"},
        {{"--query", "SELECT nothing", "--save-spec", "old.kve", "-o", "x.docx"}, 1, "nothing", "old.kve"},
        {{"-o", "kept.docx"}, 2, "cannot write kept.docx: it is read-only", "kept.docx"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const std::string before = Read(Path(c.Untouched));
        std::vector<std::string> args{"shop.db", "--table", "staff"};
        if (c.Args[0] == "--query")
            args.resize(1);
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.ExitCode, c.Code) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(Read(Path(c.Untouched)), before);
        EXPECT_FALSE(std::filesystem::exists(Path("x.docx")));
    }
}

// --replace drops and creates the table anew, --merge adds to it; a specification is
// written after the run, keeping the mode of the one it replaces.
TEST_F(ExportCliTest, ExistingTablesAreReplacedOrMergedOnlyWhenAsked)
{
    const auto count = [this](const std::string& Table) {
        int n = -1;
        {
            QSqlDatabase db = OpenSqliteDatabase(Path("copy.db"), "export_cli_count");
            QSqlQuery q("SELECT count(*) FROM " + QString::fromStdString(Table), db);
            if (q.next())
                n = q.value(0).toInt();
        }
        DropConnection("export_cli_count");
        return n;
    };
    const std::vector<std::string> into{"shop.db", "--table", "staff", "--to", "database", "-o", "copy.db", "-q"};
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"--into", "main.people"}, 2}, {{"--into", "people", "--merge"}, 4}, {{"--into", "people", "--replace"}, 2}};
    for (const auto& [extra, rows] : runs) {
        std::vector<std::string> args = into;
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(count("people"), rows) << extra.back();
    }
    ASSERT_EQ(Run({"shop.db", "--table", "staff", "--to", "database", "-o", "copy.db", "--into", "\"a.b\"", "-q"})
                  .ExitCode,
              0);
    EXPECT_EQ(count("\"a.b\""), 2);

    std::ofstream(Path("kept.kve")) << "[Common]\r\n";
    std::filesystem::permissions(Path("kept.kve"), std::filesystem::perms(0640));
    const RunResult r = Run({"shop.db", "--table", "staff", "--save-spec", "kept.kve", "-o", "s.rtf", "-q"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(Read(Path("kept.kve")).find("Specification=kept\r\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(Path("kept.kve")).permissions(), std::filesystem::perms(0640));
}

// Ctrl+C cancels as the Cancel button does: the rows written so far are saved. A second
// Ctrl+C stops at once: nothing is written. Neither leaves a temporary file.
TEST_F(ExportCliTest, ProgressOnATerminalAndCtrlCCancelsOrInterrupts)
{
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_big");
        ExecSql(db, {"CREATE TABLE big (id INTEGER, name TEXT, amount REAL)",
                     "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 300000) SELECT i, 'name ' || i, i * 1.5 FROM n"});
    }
    DropConnection("export_cli_big");
    std::filesystem::create_directory(Path("tmp"));
    for (int presses : {1, 2}) {
        SCOPED_TRACE(presses);
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(Path("tmp")));
        process.setProcessEnvironment(env);
        // Standard error is a terminal, as when a person runs the program.
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        process.start(QStringLiteral(TABRIX_EXPORT_EXE), {"shop.db", "--table", "big", "-o", "big.rtf"});
        ASSERT_TRUE(process.waitForStarted(30000));
        ::close(slave);
        // Once the bar shows rows under way, press Ctrl+C.
        std::string terminal;
        char buffer[512];
        while (terminal.find(" rows/s") == std::string::npos) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            terminal.append(buffer, static_cast<std::size_t>(n));
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // Two different signals, as two of the same sent at once may arrive as one.
        if (presses == 2)
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(300000));
        while (true) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            terminal.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(master);
        EXPECT_NE(terminal.find("/300000 rows"), std::string::npos) << terminal;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), presses == 1 ? 128 + SIGINT : 128 + SIGTERM) << terminal;
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
        if (presses == 1) {
            // The saved document is whole and holds exactly the rows the message names.
            const std::size_t at = terminal.find("cancelled after ");
            ASSERT_NE(at, std::string::npos) << terminal;
            const long told = std::stol(terminal.substr(at + 16));
            EXPECT_GT(told, 0);
            EXPECT_LT(told, 300000);
            // The bar ends on the rows written, not on the rows there were.
            const std::size_t bar = terminal.rfind("/300000 rows");
            EXPECT_EQ(std::stol(terminal.substr(terminal.rfind("] ", bar) + 2)), told) << terminal;
            std::ifstream in(Path("big.rtf"), std::ios::binary);
            const std::string rtf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            long rows = 0;
            for (std::size_t p = rtf.find("\\row"); p != std::string::npos; p = rtf.find("\\row", p + 4))
                rows += rtf.compare(p, 6, "\\rowd") != 0;
            EXPECT_EQ(rows, told + 2) << "the caption row, every record and the table's closing empty row";
            EXPECT_EQ(rtf.substr(rtf.find_last_not_of("\r\n")), "}\n");
            std::filesystem::remove(Path("big.rtf"));
        } else {
            EXPECT_NE(terminal.find("interrupted; the target was not written"), std::string::npos) << terminal;
            std::set<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
                left.insert(entry.path().filename().string());
            EXPECT_EQ(left, (std::set<std::string>{"shop.db", "tmp"}));
        }
    }
}

TEST_F(ExportCliTest, TableToWorkbooksReadBackByLibreOffice)
{
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    std::filesystem::create_directory(Path("csv"));
    for (const std::string name : {"staff.xlsx", "staff.xls"}) {
        SCOPED_TRACE(name);
        const RunResult r = Run({"shop.db", "--table", "staff", "-o", name, "-q"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        std::string csv = Read(ConvertWithLibreOffice(Path(name), "csv", Path("csv")));
        std::erase(csv, '\r');
        EXPECT_EQ(csv, "id,name,salary\n1,Ann,1234.5\n2,Bob,0\n");
    }
}

// Typed cells as the readers of others see them: numbers with every digit a double
// holds, dates and times as such, texts as written; one sheet named for the table,
// the caption row frozen.
TEST_F(ExportCliTest, WorkbooksHoldTypedCellsOnOneNamedSheetAsOpenpyxlAndXlrdReadThem)
{
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_typed");
        ExecSql(db, {"CREATE TABLE typed (\"2024\" INTEGER, big BIGINT, f REAL, m MONEY, n NUMERIC(10,2), d DATE, "
                     "t DATETIME, tm TIME, v VARCHAR(10), c TEXT, p BOOLEAN)",
                     "INSERT INTO typed VALUES (1, 9007199254740993, 0.30000000000000004, 12.5, 1234.56, "
                     "'2024-02-29', '2024-02-29 13:45:30', '08:15:00', '1.10', '000', 1)",
                     "INSERT INTO typed VALUES (-7, NULL, 1e300, -0.0001, NULL, '1899-12-30', "
                     "'1900-03-01 06:00:00', NULL, 'x', '', 0)"});
    }
    DropConnection("export_cli_typed");
    // The caption "2024" stays a text above its column of numbers; an empty text is a
    // text, a null an empty cell, a Boolean a logical value.
    const std::string rows = "s:2024 | s:big | s:f | s:m | s:n | s:d | s:t | s:tm | s:v | s:c | s:p\n"
                             "n:1.0 | n:9007199254740992.0 | n:0.30000000000000004 | n:12.5 | n:1234.56 | "
                             "d:2024-02-29T00:00:00 | d:2024-02-29T13:45:30 | d:08:15:00 | s:1.10 | s:000 | b:True\n"
                             "n:-7.0 | - | n:1e+300 | n:-0.0001 | - | s:1899-12-30 | d:1900-03-01T06:00:00 | - | s:x | s: | "
                             "b:False\n";
    // A specification's display formats would let "000" be read as 0: they give way.
    std::ofstream(Path("mask.kve")) << "[Common]\r\nAddTitle=1\r\nOptions=1\r\n";
    struct Case {
        std::vector<std::string> Args;
        std::string Sheet;
        std::string Warning;
        int Times = 1; // the rows a merge adds below those of the run before
    };
    const Case cases[] = {
        {{"-o", "typed.xlsx"}, "['typed'] A2\n", ""},
        {{"-o", "typed.xls"}, "['typed'] A2\n", ""},
        {{"-o", "named.xlsx", "--sheet", "Typed cells", "--no-freeze"}, "['Typed cells'] None\n", ""},
        {{"-o", "named.xls", "--sheet", "Typed cells", "--no-freeze"}, "['Typed cells'] None\n", ""},
        {{"-o", "direct.xls", "--direct"}, "['typed'] A2\n", ""},
        {{"-o", "mask.xlsx", "--spec", "mask.kve"}, "['typed'] A2\n",
         "tabrix-export: warning: the specification's display formats (field mask) do not apply to a workbook, "
         "whose cells are typed\n"},
        // The .xls is read back into the sheet model and written anew; the .xlsx rows are copied.
        {{"-o", "typed.xls", "--merge"}, "['typed'] A2\n", "", 2},
        {{"-o", "typed.xlsx", "--merge"}, "['typed'] A2\n", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1]);
        std::vector<std::string> args{"shop.db", "--table", "typed", "-q"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // What the format could not hold is told once per column.
        EXPECT_EQ(r.Err, c.Warning + "tabrix-export: warning: column big: 1 values have more digits than a workbook number holds "
                         "(about 15) and were rounded (the first at record 1)\n"
                         "tabrix-export: warning: column d: 1 dates lie before 1900-01-01, where workbook dates begin; "
                         "they were written as text (the first at record 2)\n");
        QProcess reader;
        reader.start("/usr/bin/python3", {TABRIX_TEST_DATA "/tools/workbook_cells.py", QString::fromStdString(Path(c.Args[1]))});
        ASSERT_TRUE(reader.waitForFinished(60000));
        // Rows merged below those of the sheet come without a second caption row.
        std::string expected = c.Sheet + rows;
        for (int i = 1; i < c.Times; ++i)
            expected += rows.substr(rows.find('\n') + 1);
        EXPECT_EQ(reader.readAllStandardOutput().toStdString(), expected) << reader.readAllStandardError().toStdString();
    }
}

// A merge keeps the workbook it finds: dates become serials of its date system (in the
// 1904 system a date before 1904-01-01 has none and stays text, with a warning), a sheet
// that has rows gets no second caption row, its columns keep their widths, a second merge
// adds no cell format, parts that bind the namespace to a prefix are read as any other,
// and a symbolic link stays a link to the merged workbook.
TEST_F(ExportCliTest, MergesKeepTheWorkbookTheyFind)
{
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_keep");
        ExecSql(db, {"CREATE TABLE t (d DATE, n TEXT)", "INSERT INTO t VALUES ('2024-01-02', 'Ann')",
                     "INSERT INTO t VALUES ('1903-12-31', 'Bob')"});
    }
    DropConnection("export_cli_keep");
    std::ofstream(Path("make.py")) << R"(
import datetime, openpyxl, os, sys, zipfile
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 't'
ws.append(['d', 'n'])
ws.append([datetime.date(2000, 1, 1), 'old'])
ws.column_dimensions['A'].width = 20
ws.column_dimensions['C'].width = 33
os.mkdir('real')
wb.save('real/plain.xlsx')
wb.epoch = CALENDAR_MAC_1904
wb.save('mac.xlsx')
# Every part with the namespace bound to x:, the relationships to rel:.
M = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
T = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
with zipfile.ZipFile('prefixed.xlsx', 'w') as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="' + T + 'sheet.main+xml"/>'
               '<Override PartName="/xl/styles.xml" ContentType="' + T + 'styles+xml"/>'
               '<Override PartName="/xl/sheet.xml" ContentType="' + T + 'worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', P + '<Relationship Id="w" Type="' + R + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/_rels/workbook.xml.rels', P + '<Relationship Id="s" Type="' + R + '/worksheet" Target="sheet.xml"/>'
               '<Relationship Id="y" Type="' + R + '/styles" Target="styles.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<x:workbook ' + M + ' xmlns:rel="' + R + '"><x:workbookPr date1904="1"/>'
               '<x:sheets><x:sheet name="t" sheetId="1" rel:id="s"/></x:sheets></x:workbook>')
    z.writestr('xl/styles.xml', '<x:styleSheet ' + M + '><x:fonts count="1"><x:font><x:sz val="11"/><x:name val="Calibri"/>'
               '</x:font></x:fonts><x:fills count="2"><x:fill><x:patternFill patternType="none"/></x:fill><x:fill>'
               '<x:patternFill patternType="gray125"/></x:fill></x:fills><x:borders count="1"><x:border/></x:borders>'
               '<x:cellStyleXfs count="1"><x:xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></x:cellStyleXfs>'
               '<x:cellXfs count="2"><x:xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
               '<x:xf numFmtId="14" fontId="0" fillId="0" borderId="0" applyNumberFormat="1"/></x:cellXfs>'
               '<x:cellStyles count="1"><x:cellStyle name="Normal" xfId="0" builtinId="0"/></x:cellStyles></x:styleSheet>')
    z.writestr('xl/sheet.xml', '<x:worksheet ' + M + '><x:cols><x:col min="1" max="1" width="20" customWidth="1"/>'
               '<x:col min="3" max="3" width="33" customWidth="1"/></x:cols><x:sheetData><x:row r="1">'
               '<x:c r="A1" t="inlineStr"><x:is><x:t>d</x:t></x:is></x:c><x:c r="B1" t="inlineStr"><x:is><x:t>n</x:t></x:is></x:c>'
               '</x:row><x:row r="2"><x:c r="A2" s="1"><x:v>35064</x:v></x:c><x:c r="B2" t="inlineStr"><x:is><x:t>old</x:t>'
               '</x:is></x:c></x:row></x:sheetData></x:worksheet>')
)";
    // The widths of columns A to C and the number of cell formats, as the file holds them.
    std::ofstream(Path("layout.py")) << R"(
import sys, zipfile, xml.etree.ElementTree as ET
f = sys.argv[1]
if f.endswith('.xls'):
    import xlrd
    b = xlrd.open_workbook(f, formatting_info=True)
    s = b.sheet_by_index(0)
    print([s.colinfo_map[c].width if c in s.colinfo_map else None for c in range(3)], len(b.xf_list))
else:
    import openpyxl
    s = openpyxl.load_workbook(f).worksheets[0]
    xfs = ET.fromstring(zipfile.ZipFile(f).read('xl/styles.xml')).find('{http://schemas.openxmlformats.org/spreadsheetml/2006/main}cellXfs')
    print([s.column_dimensions[c].width if c in s.column_dimensions else None for c in 'ABC'], len(xfs))
)";
    const auto python = [this](const std::string& Script, const std::string& File) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(Path("")));
        p.start("/usr/bin/python3", {QString::fromStdString(Script), QString::fromStdString(File)});
        p.waitForFinished(60000);
        return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    };
    ASSERT_EQ(python(Path("make.py"), ""), "");
    std::filesystem::create_symlink("real/plain.xlsx", Path("link.xlsx"));
    const bool office = LibreOfficeAvailable();
    if (office) {
        ConvertWithLibreOffice(Path("mac.xlsx"), "xls", Path(""));
        ConvertWithLibreOffice(Path("real/plain.xlsx"), "xls", Path("real"));
        std::filesystem::create_symlink("real/plain.xls", Path("link.xls"));
    }
    const std::string early = "tabrix-export: warning: column d: 1 dates lie before 1904-01-01, where the dates of this "
                              "workbook (of the 1904 date system) begin; they were written as text (the first at record 2)\n";
    for (const char* name : {"mac.xlsx", "prefixed.xlsx", "link.xlsx", "mac.xls", "link.xls"}) {
        const std::string file = name;
        SCOPED_TRACE(file);
        if (file.ends_with(".xls") && !office)
            continue;
        const bool mac = !file.starts_with("link");
        const std::string layout = python(Path("layout.py"), Path(file));
        std::string formats;
        for (int run = 0; run < 2; ++run) {
            const RunResult r = Run({"shop.db", "--table", "t", "-o", file, "--merge", "-q"});
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Err, mac ? early : "");
            const std::string now = python(Path("layout.py"), Path(file));
            // The widths as they were; the cell formats of the first merge serve the second.
            EXPECT_EQ(now.substr(0, now.find(']')), layout.substr(0, layout.find(']')));
            if (run == 1) {
                EXPECT_EQ(now, formats);
            }
            formats = now;
        }
        const std::string added = "d:2024-01-02T00:00:00 | s:Ann\n" + std::string(mac ? "s:" : "d:") + "1903-12-31"
                                  + (mac ? "" : "T00:00:00") + " | s:Bob\n";
        EXPECT_EQ(python(TABRIX_TEST_DATA "/tools/workbook_cells.py", Path(file)),
                  "['t'] None\ns:d | s:n\nd:2000-01-01T00:00:00 | s:old\n" + added + added);
        EXPECT_EQ(std::filesystem::is_symlink(Path(file)), file.starts_with("link"));
        if (office) {
            std::filesystem::create_directories(Path("csv"));
            const std::string csv = Read(ConvertWithLibreOffice(Path(file), "csv", Path("csv")));
            EXPECT_EQ(csv.substr(csv.find("old\n") + 4), "2024-01-02,Ann\n1903-12-31,Bob\n2024-01-02,Ann\n1903-12-31,Bob\n");
        }
    }
}

// Document columns are as wide as what they hold, within the page; and a table too
// wide for the usual cell margins (45 columns) still shows its text when LibreOffice
// lays it out.
TEST_F(ExportCliTest, DocumentColumnsFollowTheirContentAndShowTextWhenMany)
{
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    std::string columns, values;
    for (int i = 0; i < 45; ++i) {
        columns += (i ? ", c" : "c") + std::to_string(i) + " TEXT";
        values += (i ? ", 'v" : "'v") + std::to_string(i) + "'";
    }
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_wide");
        ExecSql(db, {"CREATE TABLE notes (id INTEGER, summary TEXT)",
                     "INSERT INTO notes VALUES (101, '" + std::string(160, 's') + "')",
                     "CREATE TABLE wide (" + columns + ")", "INSERT INTO wide VALUES (" + values + ")"});
    }
    DropConnection("export_cli_wide");
    ASSERT_EQ(Run({"shop.db", "--table", "notes", "-o", "notes.docx", "-q"}).ExitCode, 0);
    std::ofstream(Path("widths.py")) << "import sys, docx\n"
                                        "d = docx.Document(sys.argv[1]); s = d.sections[0]\n"
                                        "print(s.page_width - s.left_margin - s.right_margin, "
                                        "*[c.width for c in d.tables[0].columns])\n";
    QProcess reader;
    reader.start("/usr/bin/python3", {QString::fromStdString(Path("widths.py")), QString::fromStdString(Path("notes.docx"))});
    ASSERT_TRUE(reader.waitForFinished(60000));
    std::istringstream widths(reader.readAllStandardOutput().toStdString());
    long long page = 0, number = 0, summary = 0;
    ASSERT_TRUE(widths >> page >> number >> summary) << reader.readAllStandardError().toStdString();
    EXPECT_GT(summary, 8 * number);
    EXPECT_LE(number + summary, page);

    // Characters a document cannot hold are replaced and told once, with the first place.
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_controls");
        ExecSql(db, {"CREATE TABLE odd (t TEXT)", "INSERT INTO odd VALUES ('plain')",
                     "INSERT INTO odd VALUES ('bell' || char(7) || 'tab' || char(9) || 'ff' || char(12) || 'end')"});
    }
    DropConnection("export_cli_controls");
    for (const std::string name : {"odd.docx", "odd.rtf"}) {
        const RunResult r = Run({"shop.db", "--table", "odd", "-o", name, "-q"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Err.find("warning: " + Path(name) + ": 2 characters a document cannot hold"), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("the first in row 3, column 1"), std::string::npos) << r.Err;
    }

    std::filesystem::create_directory(Path("pdf"));
    for (const std::string name : {"wide.docx", "wide.rtf"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({"shop.db", "--table", "wide", "-o", name, "-q"}).ExitCode, 0);
        QProcess text;
        text.start("pdftotext", {QString::fromStdString(ConvertWithLibreOffice(Path(name), "pdf", Path("pdf"))), "-"});
        ASSERT_TRUE(text.waitForFinished(60000));
        const std::string shown = text.readAllStandardOutput().toStdString();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 'v'), 45) << shown;
    }
}

// The manual page renders without a warning, and it and the bash completion know every
// option --help lists; the completion offers an SQLite source's tables.
TEST_F(ExportCliTest, ManualPageAndCompletionKnowEveryOption)
{
    const auto run = [](const QString& Program, const QStringList& Args, std::string* Err = nullptr) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MANPAGER", "cat");
        env.insert("MANWIDTH", "200");
        env.insert("LC_ALL", "C");
        process.setProcessEnvironment(env);
        process.start(Program, Args);
        process.waitForFinished(60000);
        if (Err)
            *Err = process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().toStdString();
    };
    std::set<std::string> options;
    const std::string help = Run({"--help"}).Out;
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        if (end > at + 2)
            options.insert(help.substr(at, end - at));
    }
    ASSERT_GT(options.size(), 25u);

    std::string warnings;
    const std::string manual = run("man", {"--warnings", "-l", TABRIX_SOURCE_DIR "/tools/tabrix-export.1"}, &warnings);
    EXPECT_EQ(warnings, "");
    const QString completion = TABRIX_SOURCE_DIR "/tools/tabrix-export.bash-completion";
    const auto complete = [&](const std::string& Words) {
        return run("bash", {"-c", "cd '" + dir.path() + "' && source '" + completion + "' && COMP_WORDS=(" +
                                      QString::fromStdString(Words) + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
                                      "_tabrix_export && printf '%s\\n' \"${COMPREPLY[@]}\""});
    };
    const std::string offered = complete("tabrix-export -");
    for (const std::string& o : options) {
        EXPECT_NE(manual.find(o), std::string::npos) << o << " is missing from the manual page";
        EXPECT_NE(offered.find(o + "\n"), std::string::npos) << o << " is missing from the completion";
    }
    const std::pair<std::string, std::string> cases[] = {
        {"tabrix-export --rep", "--replace\n"},
        {"tabrix-export shop.db -q --table st", "staff\n"},
        {"tabrix-export --layout t", "tabular\n"},
    };
    for (const auto& [words, expected] : cases)
        EXPECT_EQ(complete(words), expected) << words;
}

// A reader that went away (| head) makes no failure: of a file written before the
// report, or of text written to standard output itself.
TEST_F(ExportCliTest, ClosedStandardOutputIsNoFailure)
{
    for (const std::string target : {"s.xlsx", "-"}) {
        SCOPED_TRACE(target);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        ::close(pipeEnds[0]);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setChildProcessModifier([pipeEnds] {
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(pipeEnds[1], STDOUT_FILENO);
        });
        process.start(QStringLiteral(TABRIX_EXPORT_EXE),
                      {"shop.db", "--table", "staff", "-o", QString::fromStdString(target)});
        ASSERT_TRUE(process.waitForFinished(60000));
        ::close(pipeEnds[1]);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(std::filesystem::exists(Path("s.xlsx")));
}

// Every text target, and standard output, read back by Python's csv module: awkward
// texts, null against empty, numbers with all their digits and ISO dates.
TEST_F(ExportCliTest, TextTargetsReadBackByPythonCsv)
{
    const std::vector<std::string> texts = {"a,b;c\td", "say \"hi\" 'you'", "line1\nline2", "007", "=1+1",
                                            "Zoë", "🎉", ""};
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("odd.db"), "export_cli_odd");
        ExecSql(db, {"CREATE TABLE odd (id INTEGER, txt TEXT, num REAL, day DATE)"});
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO odd VALUES (?, ?, ?, ?)");
        const double numbers[] = {0.1, 1.0 / 3, 1e300, -2.5, 100000};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            insert.addBindValue(static_cast<int>(i));
            insert.addBindValue(QString::fromStdString(texts[i]));
            insert.addBindValue(numbers[i % 5]);
            insert.addBindValue(QStringLiteral("2024-02-29"));
            ASSERT_TRUE(insert.exec());
        }
        ExecSql(db, {"INSERT INTO odd VALUES (NULL, NULL, NULL, NULL)"});
    }
    DropConnection("export_cli_odd");
    const auto hex = [](const std::string& Bytes) {
        std::string out;
        for (unsigned char c : Bytes) {
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 15];
        }
        return out;
    };
    const char* const numbers[] = {"0.1", "0.3333333333333333", "1e+300", "-2.5", "100000"};
    std::string expected = hex("id") + "|" + hex("txt") + "|" + hex("num") + "|" + hex("day") + "|\n";
    for (std::size_t i = 0; i < texts.size(); ++i)
        expected += hex(std::to_string(i)) + "|" + hex(texts[i]) + "|" + hex(numbers[i % 5]) + "|" + hex("2024-02-29")
            + "|\n";
    expected += "||||\n";
    std::ofstream(Path("read.py")) << "import sys, csv\n"
                                      "d, q = bytes.fromhex(sys.argv[2]).decode(), bytes.fromhex(sys.argv[3]).decode()\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                      "    for row in csv.reader(f, delimiter=d, quotechar=q):\n"
                                      "        print(''.join(v.encode().hex() + '|' for v in row))\n";
    struct Case {
        std::vector<std::string> Args;
        std::string File, Delimiter, Qualifier, LineEnd;
    };
    const Case cases[] = {
        {{"-o", "odd.csv"}, "odd.csv", ",", "\"", "\r\n"},
        {{"-o", "odd.tsv"}, "odd.tsv", "\t", "\"", "\n"},
        {{"-o", "odd.txt", "--delimiter", ";", "--qualifier", "'"}, "odd.txt", ";", "'", "\n"},
        {{"-o", "-", "--to", "tsv", "--delimiter", "space"}, "", " ", "\"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1] + " " + c.Delimiter);
        std::vector<std::string> args{"odd.db", "--table", "odd", "--quiet"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        const std::string file = c.File.empty() ? "stdout.txt" : c.File;
        if (c.File.empty())
            std::ofstream(Path(file), std::ios::binary) << r.Out;
        else
            EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Read(Path(file)).substr(14, c.LineEnd.size()), c.LineEnd);
        QProcess python;
        python.start("/usr/bin/python3", {QString::fromStdString(Path("read.py")), QString::fromStdString(Path(file)),
                                          QString::fromStdString(hex(c.Delimiter)), QString::fromStdString(hex(c.Qualifier))});
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.readAllStandardOutput().toStdString(), expected) << python.readAllStandardError().toStdString();
    }
    // The reader cannot tell them apart, the file does: an empty text is quoted, a null
    // is nothing.
    EXPECT_NE(Read(Path("odd.csv")).find("\r\n7,\"\",1e+300,2024-02-29\r\n,,,\r\n"), std::string::npos);
    const RunResult wrong = Run({"odd.db", "--table", "odd", "-o", "odd.xlsx", "--delimiter", ";"});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_NE(wrong.Err.find("--delimiter is only for text targets"), std::string::npos) << wrong.Err;
}

// The markup and interchange targets by their extensions, and a script on standard
// output named by --table-name that sqlite3 runs; --table-name is refused where no
// table name applies.
TEST_F(ExportCliTest, MarkupAndInterchangeTargetsByExtensionAndOnStandardOutput)
{
    const std::pair<std::string, std::string> starts[] = {
        {"staff.htm", "<!DOCTYPE html>"}, {"staff.html", "<!DOCTYPE html>"}, {"staff.xml", "<?xml version"},
        {"staff.sql", "-- Tabrix"},       {"staff.slk", "ID;P"},             {"staff.dif", "TABLE\r\n0,1"},
    };
    for (const auto& [file, start] : starts) {
        const RunResult r = Run({"shop.db", "--table", "staff", "-q", "-o", file});
        EXPECT_EQ(r.ExitCode, 0) << file << ": " << r.Err;
        EXPECT_EQ(Read(Path(file)).rfind(start, 0), 0u) << file;
    }
    QProcess xmllint;
    xmllint.start("xmllint", {"--noout", "--schema", TABRIX_SOURCE_DIR "/cellfile/tabrix-table.xsd",
                              QString::fromStdString(Path("staff.xml"))});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();

    const RunResult script = Run({"shop.db", "--table", "staff", "-o", "-", "--to", "sql", "--table-name", "pay roll"});
    ASSERT_EQ(script.ExitCode, 0) << script.Err;
    QProcess sqlite;
    sqlite.start("sqlite3", {QString::fromStdString(Path("copy.db"))});
    sqlite.write(QByteArray::fromStdString(script.Out));
    sqlite.closeWriteChannel();
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    EXPECT_EQ(sqlite.readAllStandardError().toStdString(), "");
    sqlite.start("sqlite3", {QString::fromStdString(Path("copy.db")),
                             "SELECT group_concat(name || '=' || salary, ';') FROM \"pay roll\""});
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    EXPECT_EQ(sqlite.readAllStandardOutput().toStdString(), "Ann=1234.5;Bob=0\n") << sqlite.readAllStandardError().toStdString();

    const RunResult wrong = Run({"shop.db", "--table", "staff", "-o", "staff.csv", "--table-name", "x"});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_NE(wrong.Err.find("--table-name is only for .sql and .xml targets"), std::string::npos) << wrong.Err;
}

// Each table file's name (or --to paradox) reaches its writer: the file begins as its
// format does; the values themselves are read back in the writers' own tests.
TEST_F(ExportCliTest, TableFilesAreWrittenByTheirExtensionOrToParadox)
{
    struct Case {
        std::vector<std::string> Args;
        std::string File, Begins;
    };
    const Case cases[] = {
        {{"-o", "staff.dbf"}, "staff.dbf", std::string("\x03", 1)},
        {{"-o", "staff.sav"}, "staff.sav", "$FL2"},
        {{"-o", "staff.wk1"}, "staff.wk1", std::string("\0\0\x02\0\x06\x04", 6)},
        {{"-o", "staff.wq1"}, "staff.wq1", std::string("\0\0\x02\0\x20\x51", 6)},
        {{"-o", "staff.db", "--to", "paradox"}, "staff.db", std::string("\x24\0\0\x08\x02", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<std::string> args{"shop.db", "--table", "staff", "--quiet"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(Read(Path(c.File)).substr(0, c.Begins.size()), c.Begins);
    }
    EXPECT_EQ(Read(Path("staff.cpg")), "UTF-8\n");
    // A statement's rows are not counted before the walk: the SPSS file gets its count
    // when it is whole.
    ASSERT_EQ(Run({"shop.db", "--query", "SELECT name FROM staff WHERE id > 1", "-q", "-o", "one.sav"}).ExitCode, 0);
    QProcess pspp;
    pspp.start("pspp-convert", {QString::fromStdString(Path("one.sav")), QString::fromStdString(Path("one.csv"))});
    ASSERT_TRUE(pspp.waitForFinished(60000));
    EXPECT_EQ(Read(Path("one.csv")), "name\nBob\n");
}

// Awkward texts in a table of their own: separators, quotes, leading zeros, a formula,
// non-ASCII, an emoji, an empty text and a null.
void MakeAwkwardTable(const std::string& File)
{
    {
        QSqlDatabase db = OpenSqliteDatabase(File, "export_cli_awkward");
        ExecSql(db, {"CREATE TABLE a (id INTEGER, txt TEXT)",
                     "INSERT INTO a VALUES (1, 'a,b;c'), (2, 'say \"hi\"'), (3, '007'), (4, '=1+1'), "
                     "(5, 'Zoë Ünï'), (6, '🎉 x'), (7, ''), (8, NULL)"});
    }
    DropConnection("export_cli_awkward");
}

// .ldif, .pdf, fixed-width text and both character sets, each read by its own reader.
TEST_F(ExportCliTest, LdifPdfFixedWidthAndCharacterSetsReadBack)
{
    MakeAwkwardTable(Path("a.db"));
    // The DOS code page of the C locale is 437.
    ::setenv("LC_ALL", "C", 1);
    // Drawing a PDF needs the user's runtime folder; a session without one (su, cron) gets
    // no warning from Qt and nothing left in the temporary folder.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::filesystem::create_directory(Path("tmp"));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", Path("tmp").c_str(), 1);
    std::ofstream(Path("read_ldif.py")) << "import sys, ldif\n"
                                      "p = ldif.LDIFRecordList(open(sys.argv[1], 'rb')); p.parse()\n"
                                      "for dn, e in p.all_records:\n"
                                      "    print(dn, e.get('txt', ['-'])[0] if 'txt' in e else '-')\n";
    struct Case {
        std::vector<std::string> Args;
        std::string Reader, Expected, Warning;
    };
    const Case cases[] = {
        {{"-o", "a.ldif"}, "/usr/bin/python3 read_ldif.py a.ldif",
         "id=1 b'a,b;c'\nid=2 b'say \"hi\"'\nid=3 b'007'\nid=4 b'=1+1'\nid=5 b'Zo\\xc3\\xab \\xc3\\x9cn\\xc3\\xaf'\n"
         "id=6 b'\\xf0\\x9f\\x8e\\x89 x'\nid=7 b''\nid=8 -\n", ""},
        {{"-o", "a.pdf"}, "pdftotext -layout a.pdf - | head -9 | tr -s ' ' | sed 's/^ //; s/ $//'",
         "id txt\n1 a,b;c\n2 say \"hi\"\n3 007\n4 =1+1\n5 Zoë Ünï\n6 x\n7\n8\n",
         "values hold characters beyond U+FFFF"},
        // An integer column is as wide as a 64-bit integer's text, 20; a blank after it.
        {{"-o", "f.txt", "--fixed"}, "cat f.txt",
         std::string(18, ' ') + "id txt     \n" + std::string(19, ' ') + "1 a,b;c   \n" + std::string(19, ' ')
             + "2 say \"hi\"\n" + std::string(19, ' ') + "3 007     \n" + std::string(19, ' ') + "4 =1+1    \n"
             + std::string(19, ' ') + "5 Zoë Ünï \n" + std::string(19, ' ') + "6 🎉 x     \n" + std::string(19, ' ')
             + "7         \n" + std::string(19, ' ') + "8         \n",
         ""},
        {{"-o", "oem.txt", "--charset", "oem", "--no-title"}, "cat oem.txt",
         "1\ta,b;c\n2\tsay \"hi\"\n3\t007\n4\t=1+1\n5\tZo\x89 \x9an\x8b\n6\t? x\n7\t\n8\t\n",
         "1 characters have no form in the DOS code page"},
        {{"-o", "ansi.txt", "--charset", "ansi", "--no-title", "--query", "SELECT txt FROM a WHERE id = 5"},
         "cat ansi.txt", "Zoë Ünï\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1]);
        std::vector<std::string> args{"a.db", "--quiet"};
        if (std::find(c.Args.begin(), c.Args.end(), "--query") == c.Args.end())
            args.insert(args.end(), {"--table", "a"});
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        if (c.Warning.empty())
            EXPECT_EQ(r.Err, "");
        else
            EXPECT_NE(r.Err.find(c.Warning), std::string::npos) << r.Err;
        // The warning's line at most: Qt adds none of its own (on the missing runtime
        // folder), and nothing is left in the temporary folder.
        EXPECT_LE(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
        QProcess reader;
        reader.setWorkingDirectory(dir.path());
        reader.start("sh", {"-c", QString::fromStdString(c.Reader)});
        ASSERT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(reader.readAllStandardOutput().toStdString(), c.Expected);
    }
    ::unsetenv("LC_ALL");
    for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmp}}) {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    const RunResult wrong = Run({"a.db", "--table", "a", "-o", "a.csv", "--fixed"});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_NE(wrong.Err.find("--fixed is only for .txt targets"), std::string::npos) << wrong.Err;
}

// Delimited and fixed-width text as LibreOffice reads it (every column as text),
// written back as CSV and read by Python's csv module.
TEST_F(ExportCliTest, TextTargetsReadBackByLibreOffice)
{
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice is not installed";
    MakeAwkwardTable(Path("a.db"));
    std::ofstream(Path("rows.py")) << "import sys, csv\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                      "    for row in csv.reader(f):\n"
                                      "        print('|'.join(v.strip() for v in row))\n";
    const std::string rows = "id|txt\n1|a,b;c\n2|say \"hi\"\n3|007\n4|=1+1\n5|Zoë Ünï\n6|🎉 x\n7|\n8|\n";
    const std::pair<std::string, std::string> cases[] = {
        {"a.csv", "Text - txt - csv (StarCalc):44,34,76,1,1/2/2/2"},
        {"a.tsv", "Text - txt - csv (StarCalc):9,34,76,1,1/2/2/2"},
        {"f.txt", "Text - txt - csv (StarCalc):FIX,34,76,1,0/2/21/2"},
    };
    for (const auto& [file, filter] : cases) {
        SCOPED_TRACE(file);
        std::vector<std::string> args{"a.db", "--table", "a", "--quiet", "-o", file};
        if (file == "f.txt")
            args.push_back("--fixed");
        const RunResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const std::string out = Path("lo_" + file.substr(2));
        QProcess soffice;
        soffice.start("soffice", {"-env:UserInstallation=file://" + QString::fromStdString(Path("profile")), "--headless",
                                  "--infilter=" + QString::fromStdString(filter), "--convert-to",
                                  "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", QString::fromStdString(out),
                                  QString::fromStdString(Path(file))});
        ASSERT_TRUE(soffice.waitForFinished(180000));
        const std::string converted = out + "/" + file.substr(0, 1) + ".csv";
        ASSERT_TRUE(std::filesystem::exists(converted)) << soffice.readAllStandardError().toStdString();
        QProcess python;
        python.start("/usr/bin/python3", {QString::fromStdString(Path("rows.py")), QString::fromStdString(converted)});
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.readAllStandardOutput().toStdString(), rows);
    }
}

// The way past the 65,536 rows of an .xls sheet: numbered workbooks of N rows each,
// every one with the caption row and the named sheet.
TEST_F(ExportCliTest, RowsPerFileWritesNumberedWorkbooks)
{
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("shop.db"), "export_cli_more");
        ExecSql(db, {"INSERT INTO staff VALUES (3, 'Cy', 7)"});
    }
    DropConnection("export_cli_more");
    const RunResult r = Run({"shop.db", "--table", "staff", "--sheet", "Staff", "--rows-per-file", "2", "-o", "n.xls"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "Written: " + Path("n.xls") + "\nWritten: " + Path("n001.xls") + "\n");
    const std::string caption = "s:id | s:name | s:salary\n";
    const std::pair<std::string, std::string> files[] = {
        {"n.xls", caption + "n:1.0 | s:Ann | n:1234.5\nn:2.0 | s:Bob | n:0.0\n"}, {"n001.xls", caption + "n:3.0 | s:Cy | n:7.0\n"}};
    for (const auto& [file, rows] : files) {
        QProcess reader;
        reader.start("/usr/bin/python3", {TABRIX_TEST_DATA "/tools/workbook_cells.py", QString::fromStdString(Path(file))});
        ASSERT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(reader.readAllStandardOutput().toStdString(), "['Staff'] A2\n" + rows) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("n002.xls")));
}

// One 20 MB text cell (markup and RTF specials, accents, a character beyond U+FFFF, tabs,
// line breaks) arrives whole in both document formats, as the formats' own rules read it.
TEST_F(ExportCliTest, HugeTextCellArrivesWholeInDocuments)
{
    const std::string line = "Zeile \\ {braces} <&> \"q\" caf\u00e9 \u20ac \U0001F600 \ttab end\n";
    std::string text;
    while (text.size() < (20u << 20))
        text += line;
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("big.db"), "export_cli_big");
        ExecSql(db, {"CREATE TABLE t (body TEXT)"});
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO t VALUES (?)");
        insert.addBindValue(QString::fromStdString(text));
        ASSERT_TRUE(insert.exec());
    }
    DropConnection("export_cli_big");
    for (const char* target : {"big.docx", "big.rtf"}) {
        const RunResult r = Run({"big.db", "--table", "t", "--no-title", "-q", "-o", target});
        ASSERT_EQ(r.ExitCode, 0) << target << r.Err;
        QProcess reader;
        reader.start("/usr/bin/python3", {TABRIX_TEST_DATA "/tools/cell_text.py", QString::fromStdString(Path(target)),
                                          QString::fromStdString(Path("back.txt"))});
        ASSERT_TRUE(reader.waitForFinished(120000) && reader.exitCode() == 0)
            << target << reader.readAllStandardError().toStdString();
        EXPECT_TRUE(Read(Path("back.txt")) == text) << target; // not printed: 20 MB
    }
}

TEST_F(ExportCliTest, TableIntoAnotherSqliteDatabase)
{
    const RunResult r = Run({"shop.db", "--table", "staff", "--to", "database", "-o", "copy.db", "--into", "people"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "Table people written: " + Path("copy.db") + "\n");
    std::vector<std::string> rows;
    {
        QSqlDatabase db = OpenSqliteDatabase(Path("copy.db"), "export_cli_copy");
        QSqlQuery q("SELECT id, name, salary FROM people ORDER BY id", db);
        while (q.next())
            rows.push_back(q.value(0).toString().toStdString() + "|" + q.value(1).toString().toStdString() + "|"
                           + q.value(2).toString().toStdString());
    }
    DropConnection("export_cli_copy");
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Ann|1234.5", "2|Bob|0"}));
}

} // namespace
