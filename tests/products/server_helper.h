// What the test COM server and its helper library share.
#pragma once

#define TEST_SERVER_CLSID "{805E58BE-382E-4BA5-8AE3-45F34A5B47E2}"

#ifdef BUILDING_SERVER_HELPER
#define SERVER_HELPER_API extern "C" __declspec(dllexport)
#else
#define SERVER_HELPER_API extern "C" __declspec(dllimport)
#endif

// Removes the server's class key, HKCU\Software\Classes\CLSID\{TEST_SERVER_CLSID}, and the key
// below HKCU that UNINST_TEST_SERVER_KEY names (the test's own registration data).
SERVER_HELPER_API void forgetServer();
