// The application's version, as the debug banner shows it.
#pragma once

#define APPLICATION_VERSION_TEXT u"1.8.004AD (Jan 15, 2025)"
