#include "common/report.h"
#include "startup/startup.h"

const wchar_t* reportHandle(wchar_t* number)
{
    // A handle keeps its value in the process that inherits it; 0 is no report.
    return formatNumber(number, reinterpret_cast<unsigned long>(reportFile));
}

void inheritReport(bool inherit)
{
    SetHandleInformation(reportFile, HANDLE_FLAG_INHERIT, inherit ? HANDLE_FLAG_INHERIT : 0);
}
