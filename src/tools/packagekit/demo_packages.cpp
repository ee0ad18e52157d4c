/*
 * Builds three sample import packages with PackageBuilder: a principal entity with many materials
 * and two extended entities with a small set. The helpers in the anonymous namespace make text,
 * HTML, CSV, XML, OOXML workbook and document contents in memory. Files the caller passes in
 * through DemoFiles are added only when non-empty, through addIf. writeDemoPackages first fills a
 * missing report with a generated BIFF workbook, so every builder can use report unchecked, then
 * writes each package and collects the paths. The third package sets the builder's options to
 * match the layout of older package writers.
 */
#include "tools/packagekit/demo_packages.h"

#include <filesystem>

#include "tools/packagekit/office_samples.h"
#include "tools/packagekit/package_builder.h"

namespace unitarc::packagekit {

namespace {

// Seven attribute items of a financial report. code fills the entity-code item and date fills the
// report-date item; the rest are fixed. principal passes an empty date for the templates' data
// files and a full date for the year's reports.
std::vector<Item> reportItems(const std::string& code, const std::string& date) {
    return {{"SJDWDM", "审计机关代码", "SJJ001"}, {"CWKJQJNF", "会计期间年份", "2025"},
            {"CWKJQJYJ", "会计期间月份", "全年"},   {"SQHSH", "审前审后", "审前"},
            {"BJHHZ", "本级或汇总", "本级"},        {"BBRQ", "报表日期", date},
            {"BSJDWSBM", "被审计单位识别码", code}};
}

// A title line followed by numbered lines. Line i shows an amount of i*1250, so text(t, 3) ends
// with the amounts 1250.00, 2500.00 and 3750.00.
std::string text(const std::string& title, int lines) {
    std::string body = title + "\n";
    for (int i = 1; i <= lines; ++i) body += std::to_string(i) + ". 摘要：" + title + "，金额 " + std::to_string(i * 1250) + ".00 元\n";
    return body;
}

// title appears both as the page title and as the level-one heading.
std::string page(const std::string& title) {
    return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>本页为示例资料。</p></body></html>\n";
}

// Takes the material by value, sets one attribute and returns it, so it can wrap a file(...) call
// inside a folder's initializer list.
Material dated(Material m, const char* attribute, const char* date) {
    m.set(attribute, date);
    return m;
}

// Adds a file material when its bytes are there.
void addIf(Material& parent, const std::string& bytes, Material m) {
    // The caller builds m even when bytes is empty; it is dropped here, so an optional file the
    // caller did not supply leaves no entry in the folder.
    if (!bytes.empty()) parent.add(m);
}

// Two sheets for sampleWorkbook. A "date:" cell becomes a date-styled number, a numeric string
// becomes a number and anything else becomes a shared string. An empty string leaves its cell out,
// as in the credit column of the first entry.
std::string ledgerWorkbook() {
    return sampleWorkbook({{"明细账", {{"日期", "凭证号", "摘要", "借方", "贷方"},
                                       {"date:45672", "记-001", "收到财政拨款", "1250000", ""},
                                       {"date:45688", "记-015", "支付办公楼维修款", "", "86500"},
                                       {"date:45716", "记-032", "购置办公设备", "", "23800.5"}}},
                           {"汇总", {{"科目", "本期借方", "本期贷方"}, {"银行存款", "1250000", "110300.5"}}}});
}

// The three consecutive lines holding a tab become a two-column table in sampleDocument. The empty
// string becomes an empty paragraph.
std::string approvalDocument() {
    return sampleDocument({"关于2025年度部门预算的批复", "", "某市财政局：",
                           "你单位报送的2025年度部门预算收悉。经研究，批复如下：",
                           "项目\t金额（元）", "基本支出\t8,650,000.00", "项目支出\t3,120,000.00",
                           "请严格按照批复的预算执行。", "2025年3月15日"});
}

// Begins with a byte-order mark and uses CRLF line ends. Amounts with thousands separators are
// quoted, and the last purpose is quoted because it holds a line break inside the field.
std::string paymentsCsv() {
    return "\xEF\xBB\xBF日期,对方单位,金额,用途\r\n2025-01-15,某建设工程公司,\"86,500.00\",办公楼维修\r\n"
           "2025-02-20,某办公设备公司,\"23,800.50\",购置办公设备\r\n2025-03-05,某物业公司,\"12,000.00\",\"物业费\r\n（一季度）\"\r\n";
}

// The element and attribute names are non-ASCII.
std::string fundsXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<资金拨付>\n  <拨付 日期=\"2025-01-15\" 金额=\"1250000.00\">"
           "财政拨款</拨付>\n  <拨付 日期=\"2025-07-01\" 金额=\"600000.00\">专项资金</拨付>\n</资金拨付>\n";
}

// Only report is used unconditionally among the DemoFiles fields; pdf, jpeg, rtf, jet and sqlite
// enter through addIf.
PackageBuilder principal(const DemoFiles& files) {
    const std::string& report = files.report;
    PackageBuilder p("CZJ001", "某市财政局");
    p.baseItem("DWDZ", "单位地址", "某市人民路1号")
        .baseItem("FDDBR", "法定代表人", "张三")
        .baseItem("DWXZ", "单位性质", "行政单位")
        .baseItem("LXDH", "联系电话", "0100-12345678");

    // Both templates carry the same report bytes.
    p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", report}, {"收入支出表.xls", report}}));
    // Each template's data file lies beside it without a row of its own, as the attribute
    // dialog of a dropped report reads it.
    for (const char* stem : {"资产负债表", "收入支出表"})
        p.rawEntry(std::string("CZJ001/所有文件/财务数据/财务数据模板/") + stem + ".XML",
                   financialDataDocument(reportItems("CZJ001", "")));
    // Both report pairs go into one year folder, dated through reportItems, unlike the templates'
    // data files above.
    Material year = folder("2025年度");
    for (Material& m : financialPair("资产负债表", reportItems("CZJ001", "2025-12-31"), report)) year.add(m);
    for (Material& m : financialPair("收入支出表", reportItems("CZJ001", "2025-12-31"), report)) year.add(m);
    p.add(Category::FinanceData, year);

    p.add(Category::FinanceRes,
          folder("会计凭证", {dated(file("一月凭证", "一月凭证.TXT", text("一月记账凭证汇总", 12)), "财务资料日期", "2025-01-31"),
                              dated(file("二月凭证", "二月凭证.TXT", text("二月记账凭证汇总", 9)), "财务资料日期", "2025-02-28"),
                              dated(file("银行付款清单", "银行付款清单.CSV", paymentsCsv()), "财务资料日期", "2025-03-31")}));
    Material books = folder("会计账簿", {file("总账", "总账.TXT", text("总账科目余额", 20)),
                                         dated(file("明细账", "明细账.XLSX", ledgerWorkbook()), "财务资料日期", "2025-03-31")});
    // report is never empty here because writeDemoPackages fills it, but jet and sqlite are left
    // out when empty. The sqlite bytes are also given an .MDB name.
    addIf(books, report, dated(file("科目余额表", "科目余额表.XLS", report), "财务资料日期", "2025-12-31"));
    addIf(books, files.jet, dated(file("财务软件备份", "财务软件备份.MDB", files.jet), "财务资料日期", "2025-12-31"));
    addIf(books, files.sqlite, dated(file("辅助账", "辅助账.MDB", files.sqlite), "财务资料日期", "2025-12-31"));
    p.add(Category::FinanceRes, books);

    Material contracts = folder("合同协议", {dated(file("办公楼维修合同", "办公楼维修合同.HTML", page("办公楼维修合同")), "业务资料日期", "2025-04-12")});
    addIf(contracts, files.pdf, dated(file("设备采购合同", "设备采购合同.PDF", files.pdf), "业务资料日期", "2025-05-20"));
    p.add(Category::TransRes, contracts);
    // The archive material's body is a fixed 22 bytes (four signature bytes and 18 zeros), so it
    // needs no input file.
    Material documents = folder("文件批复", {dated(file("预算批复", "预算批复.DOCX", approvalDocument()), "业务资料日期", "2025-03-15"),
                                             dated(file("资金拨付", "资金拨付.XML", fundsXml()), "业务资料日期", "2025-07-01"),
                                             dated(file("资料归档包", "资料归档包.ZIP", "PK\x05\x06" + std::string(18, '\0')), "业务资料日期", "2025-12-30")});
    addIf(documents, files.rtf, dated(file("党组会议纪要", "党组会议纪要.RTF", files.rtf), "业务资料日期", "2025-06-18"));
    addIf(documents, files.jpeg, dated(file("办公楼现场照片", "办公楼现场照片.JPG", files.jpeg), "业务资料日期", "2025-04-20"));
    p.add(Category::TransRes, documents);
    p.add(Category::TransRes, file("年度工作总结", "年度工作总结.TXT", text("2025年度工作总结", 6)));

    p.add(Category::AuditRes, projectTemplate({folder("日记底稿", {folder("审计日记"), folder("审计底稿")}),
                                               folder("审计准备阶段", {folder("审计通知书")}), folder("审计实施阶段"),
                                               folder("审计终结阶段")}));
    // The chained set calls add the type, document number and completion time of a prior-year
    // audit report.
    p.add(Category::AuditRes,
          folder("以前年度审计", {file("2024年审计报告", "2024年审计报告.TXT", text("2024年度预算执行审计报告", 8))
                                      .set("类型", "审计报告")
                                      .set("文号", "某审报〔2024〕3号")
                                      .set("成文时间", "2024-11-20")}));
    return p;
}

// The address number is the last character of code, so "EXT001" gives 1. code must be non-empty,
// or substr receives a start past the end and throws std::out_of_range.
PackageBuilder extended(const std::string& code, const std::string& name, const std::string& report) {
    PackageBuilder p(code, name);
    p.baseItem("DWDZ", "单位地址", "某市建设路" + code.substr(code.size() - 1) + "号")
        .baseItem("SJDW", "上级单位", "某市财政局");
    Material year = folder("2025年度");
    for (Material& m : financialPair("资产负债表", reportItems(code, "2025-12-31"), report)) year.add(m);
    p.add(Category::FinanceData, year);
    p.add(Category::FinanceRes, folder("银行对账单", {file("十二月对账单", "十二月对账单.TXT", text("十二月银行对账单", 5))}));
    p.add(Category::TransRes, file("专项资金明细", "专项资金明细.TXT", text("专项资金使用明细", 10)));
    p.add(Category::AuditRes, projectTemplate({folder("延伸审计实施")}));
    return p;
}

}  // namespace

std::vector<std::string> writeDemoPackages(const std::string& folder, const DemoFiles& files) {
    // Works on a copy, so a missing report is filled without changing the caller's struct.
    DemoFiles withReport = files;
    if (withReport.report.empty())
        withReport.report = sampleBinaryWorkbook({{"报表", {{"项目", "期末数"}, {"货币资金", "4219151.05"}}}});
    const std::string& report = withReport.report;
    // create_directories does nothing for an existing folder and throws
    // std::filesystem::filesystem_error when it cannot create one.
    std::filesystem::create_directories(folder);
    const std::filesystem::path dir(folder);

    std::vector<std::string> written;
    // The paths are collected in the order CZJ001, EXT001, EXT002.
    written.push_back(principal(withReport).write((dir / "CZJ001.zip").string()));
    written.push_back(extended("EXT001", "某市财政局下属事业单位甲", report).write((dir / "EXT001.zip").string()));
    // The second one as older tools write packages: gb2312 description, CP936 names, "\".
    PackageBuilder older = extended("EXT002", "某市财政局下属事业单位乙", report);
    older.options.description = Encoding::Gb2312;
    older.options.cp936Names = true;
    older.options.backslashes = true;
    older.options.indent = true;
    written.push_back(older.write((dir / "EXT002.zip").string()));
    return written;
}

}  // namespace unitarc::packagekit
