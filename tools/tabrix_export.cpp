// tabrix-export: exports a table or a query of an SQLite or PostgreSQL database into
// any of the suite's targets, with the settings of a specification file and of the
// command line. The rows are read one at a time, so the size of the source does not
// matter.
//
// Exit codes: 0 completed, 1 failed (the reason is on standard error), 2 bad usage,
// 128 + the signal's number when stopped by a signal (130 for Ctrl+C).
//
// Ctrl+C (or SIGTERM, SIGHUP) cancels the run as the Cancel button does: no more rows
// are read and the target is saved with the rows written so far. A second one (say,
// while that save is under way) interrupts at once: the target is left as it was and
// the temporary files are removed.

#include "engine/db_data_engine.h"
#include "export/message_table.h"
#include "export/specification_file.h"
#include "framework/exceptions.h"
#include "framework/files.h"
#include "framework/gui_module.h"
#include "framework/sql_data_set.h"
#include "framework/sql_source.h"
#include "framework/streams.h"
#include "framework/ui_services.h"
#include "cellfile/cell_file_exporter.h"
#include "cellfile/rtf_exporter.h"
#include "cellfile/text_exporter.h"
#include "cellfile/xls_exporter.h"
#include "office/access_exporter.h"
#include "office/exporter_factory.h"
#include "office/word_exporter.h"
#include "platform/automation/automation.h"
#include "tools/command_line.h"
#include "cellfile/value_text.h"
#include "tools/workbook_target.h"
#include "office/typed_workbook.h"

#include <tabrix/version.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A run refused before anything is written, with the exit code it ends with (2 when
// the command line has to change).
struct TRefused {
    int Code;
    std::string Message;
};

// Text with the password of every URI in it ("scheme://user:password@...") and every
// "password=..." parameter replaced by "***": no message shows a password.
std::string MaskPasswords(std::string Text)
{
    const auto ends = [](char c) { return c == '/' || c == '?' || c == '#' || c == '&' || std::isspace(static_cast<unsigned char>(c)); };
    for (std::size_t at = Text.find("://"); at != std::string::npos; at = Text.find("://", at + 3)) {
        std::size_t end = at + 3;
        while (end < Text.size() && !ends(Text[end]))
            ++end;
        const std::size_t sign = Text.rfind('@', end - 1);
        if (sign == std::string::npos || sign < at + 3)
            continue;
        const std::size_t colon = Text.find(':', at + 3);
        if (colon < sign)
            Text.replace(colon + 1, sign - colon - 1, "***");
    }
    for (std::size_t at = 0; at < Text.size(); ++at) {
        std::string word = Text.substr(at, 9);
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word != "password=" || (at > 0 && !ends(Text[at - 1])))
            continue;
        std::size_t end = at + 9;
        // The value ends where the parameter or the quoted address around it ends.
        while (end < Text.size() && Text[end] != '&' && Text[end] != '\'' && Text[end] != '"'
               && !std::isspace(static_cast<unsigned char>(Text[end])))
            ++end;
        Text.replace(at + 9, end - at - 9, "***");
    }
    return Text;
}

// A message as one line for a terminal: without the dialog's "Error of data export.: "
// in front, the lines of a multi-line reason joined with "; ", the text Qt's SQL drivers
// put after the database's own message set apart, and no password.
std::string OneLine(const std::string& Text)
{
    std::string text = Text;
    if (const std::string dialog = strExportError + ": "; text.rfind(dialog, 0) == 0)
        text.erase(0, dialog.size());
    std::string line;
    std::istringstream lines(text);
    for (std::string part; std::getline(lines, part);) {
        const auto first = part.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        part = part.substr(first, part.find_last_not_of(" \t\r") - first + 1);
        // Qt's SQL drivers append their own words ("Unable to execute statement").
        if (const auto driver = part.rfind(" Unable to "); driver != std::string::npos && driver > 0
            && part[driver - 1] != ':')
            part = part.substr(0, driver) + " (" + part.substr(driver + 1) + ")";
        line += (line.empty() ? "" : "; ") + part;
    }
    return MaskPasswords(line);
}

// One message line on standard error: "tabrix-export: TEXT".
void Say(const std::string& Text)
{
    std::cerr << "tabrix-export: " << OneLine(Text) << "\n";
}

// The signal that cancelled the run, 0 for none. The handler records it and hands the
// next signal to the framework's interruption handler.
volatile std::sig_atomic_t CancelledBy = 0;

extern "C" void RecordCancel(int Signal)
{
    CancelledBy = Signal;
    RunInterruptAction();      // a statement the database server runs is cancelled
    InstallInterruptHandler(); // only sigaction calls: safe in a handler
}

void InstallCancelHandler()
{
    struct sigaction Action {};
    Action.sa_handler = RecordCancel;
    // The three are held back while the handler runs, so a second one arriving at once is
    // taken by the handler just installed, not by this one again.
    sigemptyset(&Action.sa_mask);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&Action.sa_mask, Signal);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(Signal, &Action, nullptr);
}

using TExporter = std::unique_ptr<TKVExportBaseComponent>;

// The targets by kind: the output's extension, or "database" and "paradox" (chosen
// with --to: a .db name is a database unless --to says Paradox).
struct TTarget {
    const char* Kind;
    const char* What;
    // The exporter for a target of this kind named Output.
    TExporter (*Make)(const std::string& Output);
};

std::string Lower(std::string Text);

// Documents hold value texts: numbers with every digit a double holds, dates and times in
// ISO form, as text targets have them.
TExporter MakeWord(const std::string&)
{
    TExporter exporter = std::make_unique<TKVExportToWord>();
    UseExactValueTexts(*exporter);
    return exporter;
}

TExporter MakeSpreadsheet(const std::string&)
{
    return std::make_unique<TTypedWorkbook>();
}

TExporter MakeDatabaseTable(const std::string&)
{
    return std::make_unique<TKVExportToAccess>();
}

// Text (and JSON) from the suite's factory, with the value texts a reader of text takes back
// whole: numbers with every digit a double holds, dates and times in ISO form. A null
// stays empty (an empty text is qualified, so the two differ). A .csv ends its records
// with CR LF as RFC 4180 has it; .txt and .tsv with LF, as the system's text files do.
TExporter MakeText(const std::string& Output)
{
    TExporter exporter = CreateExporterForFile(Output);
    if (Lower(ExtractFileExt(Output)) != ".csv")
        exporter->RecordSeparator = "\n";
    UseExactValueTexts(*exporter);
    return exporter;
}

// The table files of other programs (dBase, SPSS, Lotus, Quattro, Paradox), from the
// suite's factory as they are.
TExporter MakeTableFile(const std::string& Output)
{
    return CreateExporterForFile(Output);
}

TExporter MakeParadox(const std::string&)
{
    return CreateExporter(teParadox);
}

// Kinds that only --to chooses.
bool IsChosenKind(const std::string& Kind)
{
    return Kind == "database" || Kind == "paradox";
}

bool IsTextKind(const std::string& Kind)
{
    return Kind == "csv" || Kind == "tsv" || Kind == "txt";
}

// The kinds standard output can take.
bool IsStreamKind(const std::string& Kind)
{
    return IsTextKind(Kind) || Kind == "json" || Kind == "jsonl"
        || Kind == "htm" || Kind == "html" || Kind == "xml" || Kind == "sql" || Kind == "slk" || Kind == "dif" || Kind == "ldif";
}

// The kinds whose TableName --table-name sets.
bool TakesTableName(const std::string& Kind)
{
    return Kind == "sql" || Kind == "xml";
}

// Standard output, for the text targets: written through one buffer, with nothing
// held on disk. A reader that goes away (| head) raises TReaderGone.
struct TReaderGone {};

class TStandardOutput : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override
    {
        FBuffer.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
        if (FBuffer.size() >= 64 * 1024)
            Flush();
        FPosition += Count;
        return Count;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return FPosition; }
    void SetSize(std::int64_t) override {}
    void Flush()
    {
        std::size_t done = 0;
        while (done < FBuffer.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, FBuffer.data() + done, FBuffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EPIPE)
                throw TReaderGone();
            if (n < 0)
                throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
        FBuffer.clear();
    }

private:
    std::string FBuffer;
    std::int64_t FPosition = 0;
};

const TTarget Targets[] = {
    {"doc", "word-processor document (RTF)", MakeWord},
    {"rtf", "word-processor document (RTF)", MakeWord},
    {"docx", "word-processor document (Office Open XML)", MakeWord},
    {"xls", "spreadsheet workbook", MakeSpreadsheet},
    {"xlsx", "spreadsheet workbook (Office Open XML)", MakeSpreadsheet},
    {"csv", "comma-separated values (RFC 4180)", MakeText},
    {"tsv", "tab-separated values", MakeText},
    {"txt", "delimited text", MakeText},
    {"json", "JSON: an array of objects", MakeText},
    {"jsonl", "JSON Lines: one object a line", MakeText},
    {"htm", "HTML document", MakeText},
    {"html", "HTML document", MakeText},
    {"xml", "XML document (schema: tabrix-table.xsd)", MakeText},
    {"sql", "SQL script for sqlite3 and psql", MakeText},
    {"slk", "SYLK spreadsheet interchange file", MakeText},
    {"dif", "DIF spreadsheet interchange file", MakeText},
    {"ldif", "LDAP Data Interchange Format (RFC 2849): one entry a row", MakeText},
    {"pdf", "PDF document: the table over numbered pages", MakeText},
    {"database", "table of an SQLite file or a PostgreSQL database", MakeDatabaseTable},
    {"dbf", "dBase III table (with a .cpg naming its code page)", MakeTableFile},
    {"sav", "SPSS system file", MakeTableFile},
    {"wk1", "Lotus 1-2-3 worksheet", MakeTableFile},
    {"wq1", "Quattro Pro worksheet", MakeTableFile},
    {"paradox", "Paradox table (a .db file)", MakeParadox},
};

const char* const Usage =
    "Usage: tabrix-export [OPTIONS] SOURCE (--table NAME | --query SQL | --query-file FILE)\n"
    "                     -o TARGET\n"
    "Exports a table or a query of a database into a document, a workbook or a\n"
    "table of another database.\n"
    "\n"
    "SOURCE is an SQLite database file or a PostgreSQL URI\n"
    "(postgresql://user:password@host:port/database).\n"
    "\n"
    "Source and target:\n"
    "  --table NAME           export the table NAME\n"
    "  --query SQL            export the rows of the statement SQL\n"
    "  --query-file FILE      export the rows of the statement in FILE ('-' reads\n"
    "                         standard input)\n"
    "  -o, --output TARGET    the file to write; its extension picks the kind:\n"
    "                         .doc .rtf .docx .xls .xlsx .csv .tsv .txt .json\n"
    "                         .jsonl .htm .html .xml .sql .slk .dif .ldif .pdf\n"
    "                         .dbf .sav .wk1 .wq1; '-' writes text to standard\n"
    "                         output (csv unless --to names another text kind)\n"
    "  --to database          write into a database table instead: TARGET is then\n"
    "                         an SQLite file or a PostgreSQL URI\n"
    "  --to paradox           write TARGET as a Paradox table (.db) instead\n"
    "  --into TABLE           the table a database target receives the rows in;\n"
    "                         SCHEMA.TABLE for a PostgreSQL schema, \"A.B\" for a\n"
    "                         name holding a dot\n"
    "\n"
    "Settings (applied in the order given; later ones win):\n"
    "  --spec FILE.kve        load a specification: columns, titles, looks, header\n"
    "                         and footer lines, options, data formats (its action\n"
    "                         after the export only with --after)\n"
    "  --title, --no-title    with (the default) or without the caption row\n"
    "  --header TEXT          a header line (repeatable; replaces the specification's)\n"
    "  --footer TEXT          a footer line (repeatable; replaces the specification's)\n"
    "  --style NAME           row colours: normal, pricelist, msmoney, brick, desert,\n"
    "                         eggplant, lilac, maple, marine, rose, spruce, wheat\n"
    "  --blank-if-zero        leave zero values blank\n"
    "  --merge                add to an existing workbook or table instead of\n"
    "                         replacing it (a sheet with rows gets no caption row)\n"
    "  --replace              drop an existing --into table and write it anew\n"
    "                         (without --replace or --merge it is refused)\n"
    "  --sheet NAME           the workbook's sheet (default: the table's name)\n"
    "  --table-name NAME      the table an .sql script creates and fills, and the\n"
    "                         name of an .xml table (default: the file's name)\n"
    "  --delimiter TEXT       text targets: what separates fields (tab, space or\n"
    "                         any text; .csv ',', .tsv and .txt a Tab)\n"
    "  --qualifier CHAR       text targets: the quote around a value that holds\n"
    "                         the delimiter, the quote or a line break, doubled\n"
    "                         inside it; 'none' for none (.csv and .tsv '\"')\n"
    "  --fixed                .txt: fixed-width columns, a blank between them (as\n"
    "                         wide as the first rows' values; a longer text is\n"
    "                         cut, with a warning; numbers, dates and times never)\n"
    "  --charset ansi|oem     text targets: ansi writes UTF-8 (the default), oem\n"
    "                         the DOS code page of the locale ('?' for what it\n"
    "                         cannot hold, with a warning)\n"
    "  --no-freeze            leave the caption row of a workbook unfrozen\n"
    "  --direct               .xls and .rtf: write the file straight from the rows,\n"
    "                         without the spreadsheet or word-processor server (the\n"
    "                         same file, faster; no merge into an .xls)\n"
    "  --rows-per-file N      start a new file after every N rows (documents,\n"
    "                         workbooks and text: out.xlsx, out001.xlsx, ...)\n"
    "  --layout KIND          columnar, reversed or tabular (documents only)\n"
    "  --save-spec FILE.kve   write the settings in effect as a specification\n"
    "                         (after a successful run) into a new file or over\n"
    "                         a specification; any other file is refused\n"
    "  --name NAME            the specification's name (default: the file's name)\n"
    "\n"
    "Running:\n"
    "  --after open|mail|none what to do with the target when it is written: open\n"
    "                         it with the desktop's program, mail it (to --mail's\n"
    "                         address, else the specification's recipient), or\n"
    "                         nothing. The action a specification names is taken\n"
    "                         only with --after; without it, it is told and skipped\n"
    "  --open                 the same as --after open\n"
    "  --mail ADDRESS         --after mail to ADDRESS (sent at once through the\n"
    "                         local sendmail)\n"
    "  -q, --quiet            print nothing but errors (no progress bar)\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Unlike the library's defaults: workbooks get typed cells (numbers as numbers\n"
    "with every digit a workbook number holds, dates as dates, texts as texts), one\n"
    "sheet named after the table and a frozen caption row; an existing --into table\n"
    "is never dropped unless --replace says so. Text holds numbers with every digit\n"
    "a double holds and dates in ISO form (yyyy-mm-dd hh:mm:ss); a null is an empty\n"
    "field, an empty text a quoted one; .csv lines end in CR LF (RFC 4180), .tsv\n"
    "and .txt lines in LF. Table files (.dbf .sav .wk1 .wq1) keep the source's\n"
    "types; a value one cannot hold is refused (naming field and record) or, where\n"
    "the format has no form for it, changed and counted in a warning.\n"
    "\n"
    "Examples:\n"
    "  tabrix-export shop.db --table orders -o orders.xlsx\n"
    "  tabrix-export shop.db --table orders --no-title --style wheat\n"
    "      --save-spec orders.kve --name Orders -o orders.doc\n"
    "  tabrix-export postgresql://me@localhost/shop --query \"SELECT * FROM orders\n"
    "      WHERE total > 100\" --spec orders.kve --header \"Large orders\" -o large.docx\n"
    "  tabrix-export shop.db --query \"SELECT id, total FROM orders\" -o - | head\n"
    "  tabrix-export shop.db --table orders --to database\n"
    "      -o postgresql://me@localhost/archive --into orders_2026\n"
    "\n"
    "Ctrl+C cancels: the rows written so far are saved; a second Ctrl+C stops at once\n"
    "without writing the target.\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 bad usage or a refusal, 130 cancelled\n"
    "(Ctrl+C).\n";

const char* const StyleNames[] = {"normal", "pricelist", "msmoney", "brick",  "desert", "eggplant",
                                  "lilac",  "maple",     "marine",  "rose",   "spruce", "wheat"};
const char* const LayoutNames[] = {"columnar", "reversed", "tabular"};

using TSetting = std::function<void(TKVExportBaseComponent&)>;

// A --spec file: its text is read and checked before any setting is applied.
struct TSpecInput {
    std::string File;
    std::string Text;
    // The last specification that gave columns (for the warning about missing fields).
    std::shared_ptr<std::string> ColumnsFrom;
};

struct TCommandLine {
    std::string Source;
    std::string Table;
    std::string Query;
    std::string QueryFile; // "-" for standard input
    std::string Output;
    std::string To;
    std::string Into;
    // --into split into its schema (empty for none) and table.
    std::string IntoSchema;
    std::string IntoTable;
    std::string SaveSpec;
    std::string SpecName;
    std::vector<TSetting> Settings; // in command-line order
    std::vector<std::shared_ptr<TSpecInput>> Specs; // every --spec, read before the run
    std::shared_ptr<std::string> ColumnsFrom = std::make_shared<std::string>();
    // The last specification that named an action after the export.
    std::shared_ptr<std::string> ActionFrom = std::make_shared<std::string>();
    // The action after the export the command line asked for (--after, --open, --mail);
    // none asked: a specification's action is not taken.
    std::optional<TActionAfterExport> After;
    std::string MailTo; // --mail
    int PerFile = 0;    // --rows-per-file
    bool Help = false;
    bool Version = false;
    bool Quiet = false;
    bool Replace = false;
    bool Merge = false;
    std::string Sheet;
    bool NoFreeze = false;
    bool Direct = false;      // --direct: .xls and .rtf written by their direct writers
    bool Layout = false;      // --layout was given
    bool RowsPerFile = false; // --rows-per-file was given
    bool TableNameGiven = false; // --table-name was given
    bool Fixed = false;       // --fixed
    bool Charset = false;     // --charset was given
    // --delimiter and --qualifier, when given.
    std::optional<std::string> Delimiter;
    std::optional<std::string> Qualifier;
    bool ToStdout() const { return Output == "-"; }
};

int UsageError(const std::string& Message)
{
    return ToolUsageError("tabrix-export", MaskPasswords(Message));
}

std::string Lower(std::string Text)
{
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return Text;
}

template <std::size_t N>
int IndexOf(const char* const (&Names)[N], const std::string& Name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (Lower(Name) == Names[i])
            return static_cast<int>(i);
    return -1;
}

template <std::size_t N>
std::string Joined(const char* const (&Names)[N])
{
    std::string text;
    for (const char* name : Names)
        text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

std::string KnownKinds()
{
    std::string text;
    for (const TTarget& t : Targets)
        text += (text.empty() ? "" : ", ") + (IsChosenKind(t.Kind) ? "--to " + std::string(t.Kind) : "." + std::string(t.Kind));
    return text;
}

const TTarget* FindTarget(const std::string& Kind)
{
    for (const TTarget& t : Targets)
        if (Lower(Kind) == t.Kind)
            return &t;
    return nullptr;
}

bool IsValueOption(const std::string& Arg)
{
    static const char* const Names[] = {"-o", "--output", "--table", "--query", "--query-file", "--to", "--into", "--spec",
                                        "--save-spec", "--name", "--header", "--footer", "--style", "--sheet",
                                        "--rows-per-file", "--layout", "--mail", "--after", "--delimiter",
                                        "--qualifier", "--table-name", "--charset"};
    for (const char* name : Names)
        if (Arg == name)
            return true;
    return false;
}

// The statement in File ("-": standard input), at most 16 MB; on a fault Problem says
// why.
std::string ReadQueryFile(const std::string& File, std::string& Problem)
{
    constexpr std::size_t limit = 16 << 20;
    std::ifstream file;
    if (File != "-") {
        file.open(File, std::ios::binary);
        if (!file) {
            Problem = "cannot read the query file " + File + ": " + std::strerror(errno);
            return {};
        }
    }
    std::istream& in = File == "-" ? std::cin : file;
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::string what = File == "-" ? std::string("standard input") : "the query file " + File;
    if (in.bad())
        Problem = "cannot read " + what;
    else if (text.size() > limit)
        Problem = what + " holds more than 16 MB";
    else if (text.find_first_not_of(" \t\r\n;") == std::string::npos)
        Problem = what + " holds no statement";
    return text;
}

// Returns -1 when the command line is usable, else the exit code to end with.
int ParseCommandLine(int argc, char** argv, TCommandLine& Line)
{
    // Lines given with --header / --footer replace the lines held at that point once.
    auto headerReplaced = std::make_shared<bool>(false);
    auto footerReplaced = std::make_shared<bool>(false);
    bool optionsEnd = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // "--name=value" is "--name value".
        std::string value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        auto takeValue = [&](std::string& Into) {
            if (!inlineValue) {
                if (i + 1 >= argc)
                    return false;
                value = argv[++i];
            }
            Into = value;
            return true;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            Line.Help = true;
        } else if (arg == "--version") {
            Line.Version = true;
        } else if (arg == "-q" || arg == "--quiet") {
            Line.Quiet = true;
        } else if (arg == "--title" || arg == "--no-title") {
            const bool on = arg == "--title";
            Line.Settings.push_back([on](TKVExportBaseComponent& E) { E.AddTitle = on; });
        } else if (arg == "--blank-if-zero") {
            Line.Settings.push_back([](TKVExportBaseComponent& E) { E.BlankIfZero = true; });
        } else if (arg == "--merge") {
            Line.Merge = true;
            Line.Settings.push_back([](TKVExportBaseComponent& E) { E.Options.Include(soMergeData); });
        } else if (arg == "--replace") {
            Line.Replace = true;
        } else if (arg == "--no-freeze") {
            Line.NoFreeze = true;
        } else if (arg == "--direct") {
            Line.Direct = true;
        } else if (arg == "--fixed") {
            Line.Fixed = true;
            Line.Settings.push_back([](TKVExportBaseComponent& E) { E.Fixed = true; });
        } else if (arg == "--open") {
            Line.After = aeOpenView;
        } else if (!IsValueOption(arg)) {
            return UsageError("unknown option " + arg);
        } else if (!takeValue(text)) {
            return UsageError("option " + arg + " needs a value");
        } else if (arg == "-o" || arg == "--output") {
            Line.Output = text;
        } else if (arg == "--table") {
            Line.Table = text;
        } else if (arg == "--query") {
            Line.Query = text;
        } else if (arg == "--query-file") {
            Line.QueryFile = text;
        } else if (arg == "--to") {
            Line.To = text;
        } else if (arg == "--delimiter") {
            const std::string name = Lower(text);
            if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
                return UsageError("--delimiter takes a character or a text without line breaks, 'tab' or 'space'");
            Line.Delimiter = name == "tab" || text == "\\t" ? "\t" : name == "space" || name == "blank" ? " " : text;
        } else if (arg == "--charset") {
            if (Lower(text) != "ansi" && Lower(text) != "oem")
                return UsageError("--charset takes ansi or oem");
            Line.Charset = true;
            const TCharacterSet set = Lower(text) == "oem" ? csASCII_MSDOS : csANSI_WINDOWS;
            Line.Settings.push_back([set](TKVExportBaseComponent& E) { E.CharacterSet = set; });
        } else if (arg == "--qualifier") {
            const bool oneCharacter = !text.empty()
                && std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }) == 1;
            if (Lower(text) != "none" && !text.empty() && (!oneCharacter || text == "\r" || text == "\n"))
                return UsageError("--qualifier takes one character, or 'none'");
            Line.Qualifier = Lower(text) == "none" ? std::string() : text;
        } else if (arg == "--sheet") {
            if (std::string problem = SheetNameProblem(text); !problem.empty())
                return UsageError("--sheet '" + text + "': " + problem);
            Line.Sheet = text;
        } else if (arg == "--table-name") {
            if (text.empty())
                return UsageError("--table-name needs a name");
            Line.TableNameGiven = true;
            Line.Settings.push_back([text](TKVExportBaseComponent& E) { E.TableName = text; });
        } else if (arg == "--into") {
            Line.Into = text;
        } else if (arg == "--save-spec") {
            Line.SaveSpec = text;
        } else if (arg == "--name") {
            Line.SpecName = text;
        } else if (arg == "--after") {
            const std::string name = Lower(text);
            if (name != "open" && name != "mail" && name != "none")
                return UsageError("--after takes open, mail or none, not '" + text + "'");
            Line.After = name == "open" ? aeOpenView : name == "mail" ? aeEMail : aeNone;
        } else if (arg == "--spec") {
            auto spec = std::make_shared<TSpecInput>(TSpecInput{text, {}, Line.ColumnsFrom});
            Line.Specs.push_back(spec);
            Line.Settings.push_back([spec, headerReplaced, footerReplaced, actionFrom = Line.ActionFrom](
                                        TKVExportBaseComponent& E) {
                // The reader takes a record separator or a Fixed flag the file lacks (a
                // specification without its [Text] section) as none: such a file keeps
                // what the target's kind and the options before it gave.
                const std::string separator = E.RecordSeparator;
                const bool fixed = E.Fixed;
                TStringStream stream(spec->Text);
                E.LoadSpecificationFromStream(stream);
                if (!SpecificationTextHasKey(spec->Text, "RecordSeparator"))
                    E.RecordSeparator = separator;
                if (!SpecificationTextHasKey(spec->Text, "Fixed"))
                    E.Fixed = fixed;
                if (E.Columns().Count() > 0)
                    *spec->ColumnsFrom = spec->File;
                if (SpecificationTextHasKey(spec->Text, "ActionAfterExport"))
                    *actionFrom = spec->File;
                *headerReplaced = *footerReplaced = false;
            });
        } else if (arg == "--header" || arg == "--footer") {
            const bool header = arg == "--header";
            auto replaced = header ? headerReplaced : footerReplaced;
            Line.Settings.push_back([text, header, replaced](TKVExportBaseComponent& E) {
                TStringList& lines = header ? E.Header() : E.Footer();
                if (!*replaced)
                    lines.Clear();
                *replaced = true;
                lines.Add(text);
            });
        } else if (arg == "--style") {
            const int style = IndexOf(StyleNames, text);
            if (style < 0)
                return UsageError("unknown style '" + text + "' (known: " + Joined(StyleNames) + ")");
            Line.Settings.push_back(
                [style](TKVExportBaseComponent& E) { E.ExportStyle().SetStyle(static_cast<TKVEStyle>(style)); });
        } else if (arg == "--layout") {
            Line.Layout = true;
            const int layout = IndexOf(LayoutNames, text);
            if (layout < 0)
                return UsageError("unknown layout '" + text + "' (known: " + Joined(LayoutNames) + ")");
            Line.Settings.push_back([layout](TKVExportBaseComponent& E) { E.Layout = static_cast<TKVELayout>(layout); });
        } else if (arg == "--rows-per-file") {
            Line.RowsPerFile = true;
            std::size_t used = 0;
            long n = -1;
            try {
                n = std::stol(text, &used);
            } catch (const std::exception&) {
            }
            if (used != text.size() || n < 0 || n > 2147483647)
                return UsageError("--rows-per-file needs a whole number from 0 up, not '" + text + "'");
            Line.PerFile = static_cast<int>(n);
            Line.Settings.push_back([n](TKVExportBaseComponent& E) { E.RowsPerFile = static_cast<int>(n); });
        } else if (arg == "--mail") {
            if (text.empty())
                return UsageError("option --mail needs an address");
            Line.After = aeEMail;
            Line.MailTo = text;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (Line.Help || Line.Version)
        return -1;
    if (positional.empty())
        return UsageError("no SOURCE given");
    if (positional.size() > 1)
        return UsageError("more than one SOURCE given: " + positional[0] + ", " + positional[1]);
    Line.Source = positional[0];
    if (!Line.Table.empty() + !Line.Query.empty() + !Line.QueryFile.empty() != 1)
        return UsageError("give either --table NAME, --query SQL or --query-file FILE");
    if (!Line.QueryFile.empty()) {
        std::string problem;
        Line.Query = ReadQueryFile(Line.QueryFile, problem);
        if (!problem.empty())
            return UsageError(problem);
    }
    if (Line.Output.empty())
        return UsageError("no TARGET given (-o TARGET)");
    if (!Line.SpecName.empty() && Line.SaveSpec.empty())
        return UsageError("--name needs --save-spec");
    const std::string extension = Lower(std::filesystem::path(Line.Output).extension().string());
    const bool workbook = Line.To.empty() && (extension == ".xlsx" || extension == ".xls");
    // The kind of target the name or --to tells (standard output's default is csv).
    const std::string kind = Line.ToStdout() ? (Line.To.empty() ? std::string("csv") : Lower(Line.To))
                                             : extension.empty() ? std::string() : extension.substr(1);
    const bool text = IsTextKind(kind);
    if (Line.TableNameGiven && !TakesTableName(kind))
        return UsageError("--table-name is only for .sql and .xml targets");
    if ((Line.Delimiter || Line.Qualifier) && !text)
        return UsageError(std::string(Line.Delimiter ? "--delimiter" : "--qualifier")
                          + " is only for text targets (.csv .tsv .txt, or -o -)");
    if (Line.Charset && !text)
        return UsageError("--charset is only for text targets (.csv .tsv .txt, or -o -)");
    if (Line.Fixed && extension != ".txt" && !(Line.ToStdout() && Lower(Line.To) == "txt"))
        return UsageError("--fixed is only for .txt targets (or -o - --to txt): fixed-width columns have no delimiter");
    if (Line.Delimiter && Line.Qualifier && !Line.Qualifier->empty() && Line.Delimiter->find(*Line.Qualifier) != std::string::npos)
        return UsageError("the --qualifier cannot be part of the --delimiter");
    if (Line.ToStdout() && Line.RowsPerFile)
        return UsageError("--rows-per-file needs a file: standard output takes all the rows");
    if (Line.RowsPerFile && !Line.To.empty() && !Line.ToStdout())
        return UsageError("--rows-per-file is only for documents and workbooks: a table takes all the rows");
    if (Line.Layout && (workbook || !Line.To.empty()))
        return UsageError("--layout is only for documents (.doc .rtf .docx): a workbook or a table holds one row per "
                          "record");
    if (Line.Layout && text)
        return UsageError("--layout is only for documents (.doc .rtf .docx): text holds one row per record");
    if (Line.Layout && Line.To.empty()
        && (extension == ".dbf" || extension == ".sav" || extension == ".wk1" || extension == ".wq1"))
        return UsageError("--layout is only for documents (.doc .rtf .docx): a table file holds one row per record");
    if ((!Line.Sheet.empty() || Line.NoFreeze) && !workbook)
        return UsageError(std::string(Line.Sheet.empty() ? "--no-freeze" : "--sheet") + " is only for .xlsx and .xls targets");
    if (Line.Direct && (!Line.To.empty() || (extension != ".xls" && extension != ".rtf")))
        return UsageError("--direct is only for .xls and .rtf targets");
    if (Line.Direct && Line.Merge && extension == ".xls")
        return UsageError("--merge into an .xls workbook needs the spreadsheet application: leave out --direct");
    if (Line.Replace && Line.Merge)
        return UsageError("--replace and --merge exclude each other");
    if (Line.Replace && Line.Into.empty())
        return UsageError("--replace is only for a database target's --into table");
    // "schema.table"; a name holding a dot is given in double quotes.
    const std::string& into = Line.Into;
    if (into.size() >= 2 && into.front() == '"' && into.back() == '"') {
        for (std::size_t i = 1; i + 1 < into.size(); ++i) {
            Line.IntoTable += into[i];
            if (into[i] == '"' && into[i + 1] == '"')
                ++i;
        }
    } else if (const auto dot = into.find('.'); dot != std::string::npos) {
        Line.IntoSchema = into.substr(0, dot);
        Line.IntoTable = into.substr(dot + 1);
        if (Line.IntoSchema.empty() || Line.IntoTable.empty())
            return UsageError("--into " + into + " needs a schema and a table name around the dot");
    } else {
        Line.IntoTable = into;
    }
    return -1;
}

// The target of the command line; on a usage fault Problem says why.
const TTarget* ResolveTarget(const TCommandLine& Line, std::string& Problem)
{
    // A file's kind is its extension (the word processor and the spreadsheet pick the
    // format by it); --to names the one kind a name cannot tell, and the text of
    // standard output (csv unless --to says tsv or txt).
    if (Line.ToStdout()) {
        const std::string kind = Line.To.empty() ? "csv" : Lower(Line.To);
        if (!IsStreamKind(kind)) {
            Problem = "standard output (-o -) takes only text: --to csv, tsv, txt, json, jsonl, htm, html, xml, sql, "
                      "slk, dif or ldif";
            return nullptr;
        }
        if (!Line.Into.empty())
            Problem = "--into is only for --to database";
        return FindTarget(kind);
    }
    if (!Line.To.empty() && !IsChosenKind(Lower(Line.To))) {
        Problem = "--to takes only 'database' or 'paradox'; a file target's kind comes from its extension (known: "
                  + KnownKinds() + ")";
        return nullptr;
    }
    std::string kind = Line.To;
    if (kind.empty()) {
        const std::string ext = std::filesystem::path(Line.Output).extension().string();
        if (ext.empty() || IsPostgresUri(Line.Output)) {
            Problem = "cannot tell the kind of target of '" + Line.Output + "' (known: " + KnownKinds() + ")";
            return nullptr;
        }
        kind = ext.substr(1);
    }
    const TTarget* target = FindTarget(kind);
    if (!target || (Line.To.empty() && IsChosenKind(target->Kind))) {
        Problem = "unknown kind of target '" + kind + "' (known: " + KnownKinds() + ")";
        return nullptr;
    }
    const bool database = std::string(target->Kind) == "database";
    if (database && Line.Into.empty())
        Problem = "a database target needs --into TABLE";
    else if (!database && !Line.Into.empty())
        Problem = "--into is only for --to database";
    else if (!database && IsPostgresUri(Line.Output))
        Problem = "a PostgreSQL URI can only be a target with --to database";
    return target;
}

// The progress bar on a terminal: rows done, rate and time left, redrawn at most ten
// times a second on one line of standard error.
class TProgressBar {
public:
    explicit TProgressBar(bool Enabled) : FEnabled(Enabled) {}
    ~TProgressBar() { Finish(); }

    // Force draws also within the tenth of a second since the last drawing.
    void Update(int Done, int Total, bool Force = false)
    {
        if (!FEnabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (FShown && !Force && now - FLastDraw < std::chrono::milliseconds(100))
            return;
        FLastDraw = now;
        FShown = true;
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        const double rate = seconds > 0 ? Done / seconds : 0;
        char line[160];
        const int width = 30;
        const int filled = Total > 0 ? static_cast<int>(static_cast<double>(Done) / Total * width) : 0;
        std::string bar(static_cast<std::size_t>(std::min(filled, width)), '#');
        bar.resize(width, '.');
        std::string left = "--:--";
        if (rate > 0 && Total >= Done) {
            const long s = static_cast<long>((Total - Done) / rate);
            char text[32];
            std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
            left = text;
        }
        if (Total < 0) // a statement's rows are known when its walk ends
            std::snprintf(line, sizeof line, "\r%d rows, %.0f rows/s ", Done, rate);
        else
            std::snprintf(line, sizeof line, "\r[%s] %d/%d rows, %.0f rows/s, %s left ", bar.c_str(), Done, Total,
                          rate, left.c_str());
        std::fputs(line, stderr);
        std::fflush(stderr);
    }

    void Finish()
    {
        if (FShown) {
            std::fputs("\n", stderr);
            FShown = false;
        }
    }

private:
    bool FEnabled;
    bool FShown = false;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point FLastDraw;
};

// The largest specification file read; real ones are a few kilobytes.
constexpr long long MaxSpecificationSize = 1 << 20;

// Reads and checks every --spec before any setting is applied: a file that is not a
// specification, or holds a value its reader would pass over, is refused.
void ReadSpecifications(const TCommandLine& Line)
{
    for (const auto& spec : Line.Specs) {
        struct stat st {};
        if (::stat(spec->File.c_str(), &st) != 0) {
            if (errno == ENOENT)
                throw Exception("the specification " + spec->File + " does not exist");
            throw Exception("cannot read the specification " + spec->File + ": " + std::strerror(errno));
        }
        const std::string refused = "cannot use " + spec->File + " as a specification: ";
        if (!S_ISREG(st.st_mode))
            throw TRefused{2, refused + "it is not a regular file"};
        if (st.st_size > MaxSpecificationSize)
            throw TRefused{2, refused + "it is larger than a specification can be (1 MB)"};
        try {
            spec->Text = ReadRegularFile(spec->File, MaxSpecificationSize);
        } catch (const EStreamError& e) {
            throw Exception("cannot read the specification " + spec->File + ": " + e.Message());
        }
        if (const std::string problem = SpecificationTextProblem(spec->Text); !problem.empty())
            throw TRefused{2, refused + problem};
    }
}

// The PostgreSQL URI with Schema first on the connection's search path, so that the
// table is looked up and created there.
std::string WithSchema(const std::string& Uri, const std::string& Schema)
{
    QUrl url(QString::fromStdString(Uri));
    QString identifier = "\"" + QString::fromStdString(Schema).replace("\"", "\"\"") + "\"";
    // The server's options are split at blanks; a backslash keeps one in a value.
    identifier.replace("\\", "\\\\").replace(" ", "\\ ");
    QString options;
    QStringList items;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == "options")
            options = value + " ";
        else
            items << QString::fromLatin1(QUrl::toPercentEncoding(key)) + "="
                         + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    options += "-c search_path=" + identifier;
    items << "options=" + QString::fromLatin1(QUrl::toPercentEncoding(options));
    url.setQuery(items.join('&'), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Whether the database (an SQLite file or a PostgreSQL URI) holds a table of that
// name, letter case ignored as the database-table exporter compares names.
bool TableExists(const std::string& Database, const std::string& Table)
{
    if (!IsPostgresUri(Database) && !FileExists(Database))
        return false;
    AutomationValue engine = CreateAutomationObject("DAO.DBEngine.36");
    AutomationValue db = engine.Call("OpenDatabase", {AutomationValue(Database)});
    bool found = false;
    try {
        AutomationValue tables = db.Call("TableDefs");
        const int count = tables.Call("Count").ToInteger();
        const QString wanted = QString::fromStdString(Table);
        for (int i = 0; i < count && !found; ++i)
            found = wanted.compare(QString::fromStdString(tables.Get("Item", {i}).Call("Name").ToString()),
                                   Qt::CaseInsensitive)
                == 0;
    } catch (...) {
        db.Call("Close");
        throw;
    }
    db.Call("Close");
    return found;
}

// The specification the run was set up with, as --save-spec writes it after the run.
std::string SpecificationText(TKVExportBaseComponent& Exporter, const TCommandLine& Line)
{
    const std::string name =
        Line.SpecName.empty() ? std::filesystem::path(Line.SaveSpec).stem().string() : Line.SpecName;
    TStringStream text;
    Exporter.SaveSpecificationToStream(text, name);
    return text.DataString();
}

// Warns once when the columns a specification set name fields the source lacks: their
// cells stay empty.
void WarnOfMissingFields(TKVExportBaseComponent& Exporter, const TDataSet& Source, const TCommandLine& Line)
{
    std::string missing;
    for (int i = 0; i < Exporter.Columns().Count(); ++i) {
        const TKVEColumn& column = *Exporter.Columns()[i];
        if (column.ColumnKind == ckField && !Source.FindField(column.FieldName))
            missing += (missing.empty() ? "" : ", ") + column.FieldName;
    }
    if (!missing.empty())
        Say("warning: the specification " + *Line.ColumnsFrom + " maps columns the source does not have: " + missing
            + " (their cells stay empty)");
}

// The way past the .xls sheet's 65,536 rows, for the failure that says it is too small.
std::string XlsHint(const TCommandLine& Line, const std::string& Reason)
{
    if (Lower(std::filesystem::path(Line.Output).extension().string()) != ".xls"
        || Reason.find("65,536 rows") == std::string::npos)
        return {};
    return "; --rows-per-file 65535 splits the rows into workbooks of one full sheet each";
}

// Says once per column which values a workbook could not hold as they left.
void TellChangedValues(const TTypedWorkbook& Workbook)
{
    for (const std::string& warning : Workbook.ChangedWarnings())
        Say("warning: " + warning);
}

// Gives every field of a document's or fixed-width text's source a display width from
// what it holds: the longest text among the first rows, or its caption, in characters,
// from 3 to 60 (in Fixed text a number's, which is never cut, without the 60). The columns
// made from the fields take it; a document fits their sum to the page, and fixed-width
// text widens a column of numbers, dates or times to the longest text of its type.
void WidthsFromContent(TDataSet& Source, bool Fixed)
{
    const auto characters = [](const std::string& Text) {
        return static_cast<int>(std::count_if(Text.begin(), Text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::vector<int> widest(static_cast<std::size_t>(Source.FieldCount()));
    for (int f = 0; f < Source.FieldCount(); ++f)
        widest[static_cast<std::size_t>(f)] = characters(Source.Fields(f)->DisplayLabel());
    std::vector<Variant> values;
    TBookmark bookmark;
    // The first rows only: a statement is not counted (that would run it twice).
    for (int row = 0; row < 100; ++row) {
        // A statement that cannot be read by position keeps the widths of its types.
        try {
            Source.GetRecordAt(row, values, bookmark);
        } catch (const EListError&) {
            break;
        } catch (const Exception&) {
            return;
        }
        for (std::size_t f = 0; f < values.size() && f < widest.size(); ++f) {
            const TField* field = Source.Fields(static_cast<int>(f));
            const TFieldType type = field->DataType();
            if (field->IsBlob() && type != ftMemo && type != ftFmtMemo && type != ftOraClob)
                continue;
            // A decimal as it is written (money with its four places), not as AsString
            // rounds it.
            const bool decimal = (type == ftBCD || type == ftFMTBcd || type == ftCurrency) && !values[f].IsNull();
            widest[f] = std::max(widest[f], values[f].VarType() == varString ? characters(values[f].StringRef())
                                                : decimal ? characters(ExactDecimalText(values[f]))
                                                          : characters(values[f].AsString()));
        }
    }
    for (int f = 0; f < Source.FieldCount(); ++f) {
        const int width = widest[static_cast<std::size_t>(f)];
        const bool whole = Fixed && TKVExportToText::KeepsWhole(Source.Fields(f)->DataType());
        Source.Fields(f)->SetDisplayWidth(std::clamp(width, 3, whole ? std::max(width, 60) : 60));
    }
}

// A workbook's sheet, named after the table (or the target), and its frozen captions;
// its cells are typed, so display formats give way. Workbook is the bridged or the
// direct one.
template <class TWorkbook>
void SetUpWorkbook(TWorkbook& Workbook, const TCommandLine& Line)
{
    Workbook.SheetName = WorkbookSheetName(!Line.Sheet.empty()   ? Line.Sheet
                                           : !Line.Table.empty() ? Line.Table
                                                                 : std::filesystem::path(Line.Output).stem().string());
    Workbook.FreezeCaptions = !Line.NoFreeze;
    // Display texts under a general format would be read back as numbers ("000" as 0).
    if (Workbook.Options.Contains(soFieldMask)) {
        Workbook.Options.Exclude(soFieldMask);
        Say("warning: the specification's display formats (field mask) do not apply to a workbook, whose cells "
            "are typed");
    }
}

// The exporter of the target with the command line's settings applied in order, on
// top of what the program sets for its users.
TExporter SetUpExporter(const TCommandLine& Line, const TTarget& Target, const std::string& Output)
{
    // Standard output has no name to tell the kind: the kind names it.
    TExporter exporter = !Line.Direct ? Target.Make(Line.ToStdout() ? std::string("-.") + Target.Kind : Output)
                                      : CreateExporter(std::string(Target.Kind) == "xls" ? teXLS : teRTF);
    if (Line.Direct && std::string(Target.Kind) == "rtf")
        UseExactValueTexts(*exporter);
    const TTableTypeExport ownType = exporter->TableType();
    const std::string delimiter = exporter->FieldDelimiter;
    const std::string qualifier = exporter->TextQualifier;
    // A table read on its own needs its column names: the caption row is on unless a
    // specification or --no-title turns it off.
    exporter->AddTitle = true;
    for (const TSetting& setting : Line.Settings)
        setting(*exporter);
    // The command line's action after the export stands whatever its place (a
    // specification after --mail does not send the file elsewhere). A command line has
    // nobody to press Send: --mail's message goes at once.
    if (Line.After)
        exporter->ActionAfterExport = *Line.After;
    if (!Line.MailTo.empty()) {
        exporter->SendTo().EMailRecipient = Line.MailTo;
        exporter->SendTo().EMailOpenBeforeSend = false;
    }
    // The target of the command line stands whatever a specification named.
    exporter->SetTableType(ownType);
    exporter->SetFileName(Line.ToStdout() ? std::string() : Output);
    if (IsTextKind(Target.Kind)) {
        // A .csv or .tsv is what its name says, whatever a specification held; the
        // command line's own choices win over both.
        if (std::string(Target.Kind) != "txt") {
            exporter->FieldDelimiter = delimiter;
            exporter->TextQualifier = qualifier;
        }
        if (Line.Delimiter)
            exporter->FieldDelimiter = *Line.Delimiter;
        if (Line.Qualifier)
            exporter->TextQualifier = *Line.Qualifier;
        if (!exporter->TextQualifier.empty() && exporter->FieldDelimiter.find(exporter->TextQualifier) != std::string::npos)
            throw TRefused{2, "the text qualifier " + exporter->TextQualifier + " is part of the delimiter "
                                  + exporter->FieldDelimiter + ": a reader could not tell them apart"};
    }
    if (std::string(Target.Kind) == "database")
        exporter->TableName = Line.IntoTable;
    // A script on standard output has no file name to name its table after.
    if (Line.ToStdout() && exporter->TableName.empty() && TakesTableName(Target.Kind))
        exporter->TableName = Line.Table;
    exporter->AnimatedStatus = false;
    if (auto* workbook = dynamic_cast<TTypedWorkbook*>(exporter.get()))
        SetUpWorkbook(*workbook, Line);
    if (auto* workbook = dynamic_cast<TKVExportToXLS*>(exporter.get()))
        SetUpWorkbook(*workbook, Line);
    return exporter;
}

// What an export did.
struct TOutcome {
    TKVEResult Result = erFailed;
    bool ReaderGone = false;  // standard output was closed by its reader
    std::string Failure;      // why writing to standard output failed
    bool CancelledEarly = false; // by a signal while the source was being opened
    int RowsBeforeCancel = -1;
    std::vector<std::string> Files; // every file written, in order
};

// Runs the export of Source with a progress bar, cancelled by a first signal. A
// workbook holds one sheet of rows: --rows-per-file makes numbered workbooks, one run
// each over the next window of rows.
TOutcome Export(TKVExportBaseComponent& Exporter, TSQLDataSet& Source, const std::string& Output, bool Quiet,
                bool ToStdout)
{
    TOutcome outcome;
    TProgressBar bar(!Quiet && ::isatty(STDERR_FILENO));
    const int perFile = dynamic_cast<TTypedWorkbook*>(&Exporter) ? Exporter.RowsPerFile : 0;
    TRowWindowEngine window(perFile);
    if (perFile > 0) {
        window.SetDataset(&Source);
        Exporter.ColumnSource = csDataEngine;
        Exporter.SetDataEngine(&window);
    } else {
        Exporter.ColumnSource = csDataSet;
        Exporter.SetDataSet(&Source);
    }
    // A statement is not run twice to count its rows: its progress shows no total.
    const int total = Source.KnownRecordCount();
    int rowsBefore = 0; // rows of the workbooks written before this one
    int rowsInPart = 0; // rows of this one: each record is written after its event
    // A first signal cancels as the Cancel button does; a second one ends the run as a
    // failure does, so the target is never saved half-written. The record under way
    // when the cancel is taken is still written.
    Exporter.OnProgress = [&](TPersistent*, int CurValue, int, bool& Abort) {
        // The closing event comes after the target was saved: a signal then changes
        // nothing, and the bar shows the rows written, not the rows there were.
        if (Exporter.Statistic().Result != erInProgress) {
            bar.Update(rowsBefore + rowsInPart, total, true);
            return;
        }
        rowsInPart = CurValue + 1;
        CheckInterrupt();
        if (CancelledBy != 0 && outcome.RowsBeforeCancel < 0) {
            Abort = true;
            outcome.RowsBeforeCancel = rowsBefore + CurValue + 1;
        }
        bar.Update(rowsBefore + CurValue, total);
    };
    // Every file of the run (more than one with --rows-per-file), as it is made.
    Exporter.OnGetFileName = [&outcome](TPersistent*, int, std::string& Name) { outcome.Files.push_back(Name); };
    outcome.CancelledEarly = CancelledBy != 0;
    for (int part = 0; !outcome.CancelledEarly; ++part) {
        if (perFile > 0) {
            Exporter.SetFileName(TKVExportToCellFile::NumberedFileName(Output, part));
            outcome.Files.push_back(Exporter.FileName());
        }
        if (auto* text = dynamic_cast<TKVExportToCellFile*>(&Exporter); ToStdout && text) {
            // Straight into standard output; a reader that stops reading (| head) is not
            // a failure.
            ::signal(SIGPIPE, SIG_IGN);
            TStandardOutput out;
            try {
                text->SaveToStream(&out);
                out.Flush();
            } catch (const TReaderGone&) {
                outcome.ReaderGone = true;
            } catch (const Exception& e) {
                outcome.Failure = e.Message();
            }
            outcome.Files = {"standard output"};
        } else {
            Exporter.Execute();
        }
        if (perFile <= 0 || Exporter.Statistic().Result != erCompleted || window.Exhausted())
            break;
        rowsBefore += rowsInPart;
        rowsInPart = 0;
    }
    bar.Finish();
    Exporter.SetDataSet(nullptr);
    Exporter.SetDataEngine(nullptr);
    outcome.Result = Exporter.Statistic().Result;
    return outcome;
}

// The private runtime folder of a run that draws (see TRuntimeFolder); empty for none.
std::string PrivateRuntimeFolder;

// Programs started after the export (the desktop's opener, the mail program) outlive
// this one: they are not handed the private runtime folder, which goes with it.
void LeavePrivateRuntimeFolder()
{
    if (!PrivateRuntimeFolder.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
}

// What a specification asked to be done after the export, when the command line did
// not ask for it too.
std::string SkippedAction(const TKVExportBaseComponent& Exporter, const TCommandLine& Line)
{
    const std::string spec = "the specification " + (Line.ActionFrom->empty() ? "" : *Line.ActionFrom + " ") + "asks to ";
    if (Exporter.ActionAfterExport == aeOpenView)
        return spec + "open the file after the export; not done without --after open";
    const std::string& to = Exporter.SendTo().EMailRecipient;
    return spec + "mail the file" + (to.empty() ? std::string() : " to " + to)
        + " after the export; not done without --after mail";
}

// After a completed export: the specification, the action after the export, and the
// report of what was written. Returns the exit code. A specification comes from anyone
// (a colleague, a download): the open or mail action it names is only data, taken when
// the command line asks for it (--after, --open, --mail) and otherwise told as skipped.
int Complete(TKVExportBaseComponent& Exporter, const TCommandLine& Line, const std::string& Specification,
             const std::vector<std::string>& Files)
{
    const TActionAfterExport Action = Line.After ? *Line.After : aeNone;
    int code = 0;
    if (!Specification.empty()) {
        try {
            ReplaceFileWith(Line.SaveSpec, Specification);
        } catch (const Exception& e) {
            Say("the export was written, but not the specification: " + e.Message());
            code = 1;
        }
    }
    if (!Line.After && Exporter.ActionAfterExport != aeNone)
        Say(SkippedAction(Exporter, Line));
    if (Action != aeNone)
        LeavePrivateRuntimeFolder();
    if (Line.ToStdout() && Action != aeNone) {
        Say("warning: standard output is no file to open or mail");
    } else if (Action == aeOpenView) {
        DeliverAfterExport(aeOpenView, Exporter.FileName(), Exporter.SendTo(), false);
    } else if (Action == aeEMail) {
        if (int error = SendMailWith(Exporter.SendTo(), Exporter.FileName(), "", false)) {
            Say("the target was written but could not be mailed (error " + std::to_string(error) + ")");
            code = 1;
        }
    }
    // The report comes last, when no program is started any more: a reader that has
    // gone away (| head) does not turn a written target into a failure.
    ::signal(SIGPIPE, SIG_IGN);
    if (!Line.Quiet && !Line.ToStdout())
        for (const std::string& file : Files)
            std::cout << MaskPasswords((Line.Into.empty() ? "Written: " : "Table " + Line.Into + " written: ") + file)
                      << std::endl;
    return code;
}

// Written tells whether the target was saved (whole, or with the rows before a cancel).
int Run(const TCommandLine& Line, const TTarget& Target, bool& Written)
{
    // Boxes are collected and written when the run is over: a failure's reason to
    // standard error.
    TRecordingUIServices boxes;
    boxes.ForceHasGui = 0;
    TUIServicesScope scope(&boxes);

    const bool database = std::string(Target.Kind) == "database";
    std::string output = Line.Output;
    if (Line.ToStdout()) {
    } else if (!IsPostgresUri(output)) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(output, ec);
        if (!ec)
            output = absolute.string();
    } else if (!Line.IntoSchema.empty()) {
        output = WithSchema(output, Line.IntoSchema);
    }

    ReadSpecifications(Line);
    TExporter exporter = SetUpExporter(Line, Target, output);
    const std::string specification = Line.SaveSpec.empty() ? std::string() : SpecificationText(*exporter, Line);
    // An existing table is dropped only when the user asked for it.
    if (database && !Line.Replace && !exporter->Options.Contains(soMergeData)
        && TableExists(output, Line.IntoTable))
        throw TRefused{2, "the table " + Line.Into + " exists already in " + Line.Output
                              + ": add --replace to drop it and write it anew, or --merge to add the rows to it"};
    // Failures must leave their reason in a box whatever the specification said.
    exporter->Options.Include(soShowMessage);
    // The action after the export is taken here (Complete), so that its failure is told
    // and a specification's is not taken unasked.
    const TActionAfterExport action = exporter->ActionAfterExport;
    exporter->ActionAfterExport = aeNone;

    const QString connection = QStringLiteral("tabrix-export-source");
    int code = 1;
    {
        QSqlDatabase db = OpenSqlSource(Line.Source, connection);
        TSQLDataSet source;
        source.SetDatabase(db);
        if (!Line.Query.empty())
            source.SetSQL(Line.Query);
        else
            source.SetTableName(Line.Table);
        source.Open();
        WarnOfMissingFields(*exporter, source, Line);
        if (dynamic_cast<TKVExportToWord*>(exporter.get()) || dynamic_cast<TKVExportToRTF*>(exporter.get())
            || exporter->Fixed)
            WidthsFromContent(source, exporter->Fixed);

        // A table copy reads an SQLite source on a thread of its own while the rows before
        // are stored: nothing of this program looks at the source during the walk. (A
        // PostgreSQL source stays on the thread of its Qt connection.)
        if (auto* table = dynamic_cast<TKVExportToAccess*>(exporter.get()))
            table->ReadAhead = !IsPostgresUri(Line.Source);
        TOutcome outcome = Export(*exporter, source, output, Line.Quiet, Line.ToStdout());
        exporter->ActionAfterExport = action;
        Written = !outcome.CancelledEarly
            && (outcome.Result == erCompleted || (outcome.Result == erCanceled && CancelledBy != 0));
        if (outcome.Files.empty())
            outcome.Files.push_back(IsPostgresUri(Line.Output) ? Line.Output : exporter->FileName());
        if (auto* workbook = dynamic_cast<TTypedWorkbook*>(exporter.get()); Written && workbook)
            TellChangedValues(*workbook);
        if (Written)
            for (const std::string& warning : exporter->Statistic().Warnings)
                Say("warning: " + warning);
        if (outcome.ReaderGone) {
            code = 0;
        } else if (!outcome.Failure.empty()) {
            Say(outcome.Failure);
        } else if (outcome.CancelledEarly) {
            Say("cancelled before the export began; nothing was written");
            code = 128 + CancelledBy;
        } else if (outcome.Result == erCanceled && CancelledBy != 0) {
            // Saved with the rows written before the signal; the action after the export
            // is not taken for a run the user stopped.
            std::string saved = "cancelled after " + std::to_string(std::max(outcome.RowsBeforeCancel, 0)) + " rows; ";
            if (database) {
                saved += "table " + Line.Into + " holds them";
            } else {
                saved += "they were saved to";
                for (const std::string& file : outcome.Files)
                    saved += " " + file;
            }
            Say(saved);
            code = 128 + CancelledBy;
        } else if (outcome.Result == erCompleted && CancelledBy != 0) {
            // The signal came after the last row, while the target was being saved: it is
            // whole, but the run was stopped, so nothing more is done.
            std::string saved = "cancelled after the last row; the target was saved whole:";
            for (const std::string& file : outcome.Files)
                saved += " " + file;
            Say(saved);
            code = 128 + CancelledBy;
        } else if (outcome.Result == erCompleted) {
            code = Complete(*exporter, Line, specification, outcome.Files);
        } else if (!InterruptRequested()) {
            for (const auto& box : boxes.Boxes) {
                // The search path names a schema the database does not have.
                if (!Line.IntoSchema.empty() && box.Text.find("no schema has been selected") != std::string::npos)
                    Say("the database " + Line.Output + " has no schema \"" + Line.IntoSchema
                        + "\" (the name is taken as written, letter case included)");
                else
                    Say(box.Text + XlsHint(Line, box.Text));
            }
            if (outcome.Result == erCanceled)
                Say("the export was cancelled");
            else if (boxes.Boxes.empty())
                Say("the export failed");
            // A cancelled wait for the database server fails the run: it was stopped.
            if (CancelledBy != 0) {
                Say("cancelled; the target was not written");
                code = 128 + CancelledBy;
            }
        }
        source.Close();
    }
    QSqlDatabase::removeDatabase(connection);
    return code;
}

// Whether Name is one of the numbered files a split export of Output writes after Output
// itself (out001.xlsx, out002.xlsx, ...: NumberedFileName's names).
bool IsNumberedPart(const std::string& Name, const std::string& Output)
{
    const std::filesystem::path name(Name), output(Output);
    const std::string file = name.filename().string(), first = output.filename().string();
    const std::size_t at = first.size() - ExtractFileExt(first).size();
    // Three digits at least; nine keep the number within an int.
    if (file.size() < first.size() + 3 || file.size() > first.size() + 9)
        return false;
    const std::string digits = file.substr(at, file.size() - first.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int number = std::stoi(digits);
    const auto folder = [](const std::filesystem::path& Path) {
        return Path.parent_path().empty() ? std::string(".") : Path.parent_path().string();
    };
    return number > 0 && TKVExportToCellFile::NumberedFileName(first, number) == file
        && SameFile(folder(name), folder(output));
}

// Why the existing file Name is no specification that --save-spec may replace; empty
// when it is one (as --spec would take it) or does not exist.
std::string NotASpecification(const std::string& Name)
{
    struct stat st {};
    if (::stat(Name.c_str(), &st) != 0)
        return {};
    if (st.st_size > MaxSpecificationSize)
        return "it is larger than a specification can be (1 MB)";
    std::string text;
    try {
        text = ReadRegularFile(Name, MaxSpecificationSize);
    } catch (const Exception& e) {
        return "it cannot be read: " + e.Message();
    }
    return SpecificationTextProblem(text);
}

// A run that draws makes a Qt Gui application, whose standard paths want the user's
// runtime folder. Where the session names none (XDG_RUNTIME_DIR unset: su, cron, a
// container), Qt warns on standard error, even under --quiet, and makes
// $TMPDIR/runtime-$USER, which stays behind and is shared with every other Qt program of
// the user, so it is not ours to remove. The run gets a private one instead: made by
// mkdtemp (mode 0700, as Qt wants it) and removed, with what is in it, when the program
// ends.
class TRuntimeFolder {
public:
    TRuntimeFolder(bool Needed)
    {
        const char* named = std::getenv("XDG_RUNTIME_DIR");
        if (!Needed || (named && *named))
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tabrix-export-runtime-XXXXXX";
        // Where none can be made, Qt does as it would.
        if (::mkdtemp(pattern.data()) && ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1) == 0)
            PrivateRuntimeFolder = pattern;
    }
    ~TRuntimeFolder()
    {
        if (PrivateRuntimeFolder.empty())
            return;
        LeavePrivateRuntimeFolder();
        std::error_code ec;
        std::filesystem::remove_all(PrivateRuntimeFolder, ec);
        PrivateRuntimeFolder.clear();
    }
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;
};

// A failure's reason; an interruption has its own line instead.
void Failed(const std::string& Reason)
{
    if (!InterruptRequested())
        Say(Reason);
}

// TABRIX_GUI_MODULE names the module outright; else it is where the installation puts it
// (TABRIX_GUI_MODULE_RELATIVE, from the program's folder) or, in the build tree, beside
// the program.
std::vector<std::string> GuiModuleCandidates()
{
    std::vector<std::string> paths;
    if (const char* named = std::getenv("TABRIX_GUI_MODULE"); named && *named)
        paths.emplace_back(named);
    const std::string folder = ProgramFolder();
    paths.push_back(folder + TABRIX_GUI_MODULE_RELATIVE);
    paths.push_back(folder + "tabrix-gui.so");
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    TCommandLine line;
    if (int code = ParseCommandLine(argc, argv, line); code >= 0)
        return code;
    if (line.Help) {
        std::cout << Usage;
        return 0;
    }
    if (line.Version) {
        std::cout << "tabrix-export " TABRIX_VERSION "\n";
        return 0;
    }
    std::string problem;
    const TTarget* target = ResolveTarget(line, problem);
    if (!target || !problem.empty())
        return UsageError(problem);
    const bool database = std::string(target->Kind) == "database";
    const bool targetFile = !IsPostgresUri(line.Output) && !line.ToStdout();
    if (!database && targetFile) {
        if (std::string p = OutputProblem(line.Output); !p.empty())
            return UsageError(p);
        if (std::string p = WriteProblem(line.Output); !p.empty())
            return UsageError(p);
        // Writing the document over the database it is read from would lose the source.
        if (SameFile(line.Source, line.Output))
            return UsageError("the output " + line.Output + " is the source database");
    }
    if (database && targetFile)
        for (const std::string& p : {OutputProblem(line.Output), WriteProblem(line.Output)})
            if (!p.empty())
                return UsageError(p);
    // SQLite lets a file be written only when nobody reads it: the rows would wait for the
    // read that waits for them.
    if (database && targetFile && SameFile(line.Source, line.Output))
        return UsageError("the target database " + line.Output + " is the file the rows are read from; copy into "
                          "another file, or copy within the file with the database's own INSERT INTO ... SELECT");
    if (database && targetFile && !line.IntoSchema.empty() && Lower(line.IntoSchema) != "main")
        return UsageError("an SQLite database has no schema '" + line.IntoSchema
                          + "': name the table alone, or put a name holding a dot in double quotes");
    // The specification is written after the run: never over what the run reads or
    // writes.
    if (!line.SaveSpec.empty()) {
        if (SameFile(line.SaveSpec, line.Source))
            return UsageError("--save-spec " + line.SaveSpec + " is the source database");
        if (targetFile && SameFile(line.SaveSpec, line.Output))
            return UsageError("--save-spec " + line.SaveSpec + " is the target");
        if (!line.QueryFile.empty() && line.QueryFile != "-" && SameFile(line.SaveSpec, line.QueryFile))
            return UsageError("--save-spec " + line.SaveSpec + " is the query file");
        // A split export writes numbered files beside the target, after the check above.
        if (targetFile && line.PerFile > 0 && IsNumberedPart(line.SaveSpec, line.Output))
            return UsageError("--save-spec " + line.SaveSpec + " is one of the numbered files --rows-per-file writes");
        for (const std::string& p : {OutputProblem(line.SaveSpec), WriteProblem(line.SaveSpec)})
            if (!p.empty())
                return UsageError(p);
        // Only a specification is replaced: any other file (a database, a document) is
        // the user's data, whatever its name.
        if (std::string p = NotASpecification(line.SaveSpec); !p.empty())
            return UsageError("--save-spec " + line.SaveSpec + " is an existing file that is not a specification ("
                              + p + "); it is left as it is");
    }

    // What needs Qt Gui (pictures that are not bitmaps) comes from the Gui module, loaded
    // only when a run meets such a picture: the program itself links the headless core.
    SetGuiModuleCandidates(GuiModuleCandidates());
    // A signal only records itself; the run polls it and winds down as a cancel does.
    InstallCancelHandler();
    int code = 1;
    bool written = false;
    // Targets that draw (PDF) need a QGuiApplication, which the Gui module makes.
    const bool draws = std::string(target->Kind) == "pdf";
    const TRuntimeFolder runtimeFolder(draws);
    try {
        std::string noGui;
        const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv, draws, noGui);
        code = Run(line, *target, written);
    } catch (const TRefused& refused) {
        Failed(refused.Message);
        code = refused.Code;
    } catch (const Exception& e) {
        Failed(e.Message());
        // Opening the source was cancelled (a wait for the database server).
        if (CancelledBy != 0) {
            Say("cancelled before the export began; nothing was written");
            code = 128 + CancelledBy;
        }
    } catch (const std::exception& e) {
        Failed(e.what());
    } catch (...) {
        Failed("the export failed");
    }
    if (InterruptRequested()) {
        RemoveTemporaryFiles();
        // A signal that comes after the save (a cancelled run's included) changes nothing.
        std::cerr << (written ? "tabrix-export: interrupted after the target was written\n"
                                : "tabrix-export: interrupted; the target was not written\n");
        return 128 + InterruptSignal();
    }
    return code;
}
