// The machine's facts from Windows: GlobalMemoryStatusEx for memory, the DXGI
// adapter list for graphics memory, the performance counter of the adapter's
// dedicated usage, and the registry for the processor and Windows build names.
// dxgi.dll and pdh.dll are loaded at run time, so a system without either
// still starts and simply reports no graphics memory.
#include <cstdio>
#include <cwchar>

#include "base/text.h"
#include "base/win_include.h"
#include "models/machine.h"

#include <dxgi.h>
#include <pdh.h>

namespace {

void MeasureMemory(MachineFacts& facts) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return;
  facts.totalRamBytes = status.ullTotalPhys;
  facts.availableRamBytes = static_cast<int64_t>(status.ullAvailPhys);
}

// Every adapter the DXGI factory enumerates, until it reports the end.
void ListAdapters(MachineFacts& facts) {
  const HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
  if (!dxgi) return;
  using CreateFactory1Fn = HRESULT(WINAPI*)(REFIID, void**);
  const auto createFactory1 =
      reinterpret_cast<CreateFactory1Fn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
  IDXGIFactory1* factory = nullptr;
  if (createFactory1 && SUCCEEDED(createFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) &&
      factory) {
    for (UINT i = 0;; ++i) {
      IDXGIAdapter1* adapter = nullptr;
      if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND || !adapter) break;
      DXGI_ADAPTER_DESC1 desc{};
      if (SUCCEEDED(adapter->GetDesc1(&desc))) {
        GpuAdapter item;
        item.description = Trim(WideToUtf8(std::wstring_view(desc.Description, wcsnlen(desc.Description, 128))));
        item.vendorId = desc.VendorId;
        item.dedicatedBytes = desc.DedicatedVideoMemory;
        item.sharedBytes = desc.SharedSystemMemory;
        item.luidHigh = static_cast<uint32_t>(desc.AdapterLuid.HighPart);
        item.luidLow = desc.AdapterLuid.LowPart;
        facts.adapters.push_back(std::move(item));
      }
      adapter->Release();
    }
    factory->Release();
  }
  FreeLibrary(dxgi);
}

// "\GPU Adapter Memory(luid_0x%.8x_0x%.8x_phys_0)\Dedicated Usage" of one
// adapter, in bytes; -1 when the counter cannot be read. The English counter
// name works on every display language; systems without
// PdhAddEnglishCounterW get the plain call.
int64_t DedicatedUsage(const GpuAdapter& adapter) {
  const HMODULE pdh = LoadLibraryW(L"pdh.dll");
  if (!pdh) return -1;
  using OpenQueryFn = PDH_STATUS(WINAPI*)(LPCWSTR, DWORD_PTR, PDH_HQUERY*);
  using AddCounterFn = PDH_STATUS(WINAPI*)(PDH_HQUERY, LPCWSTR, DWORD_PTR, PDH_HCOUNTER*);
  using CollectFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
  using FormattedFn = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, DWORD, LPDWORD, PPDH_FMT_COUNTERVALUE);
  using CloseFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
  const auto find = [pdh](const char* name) { return reinterpret_cast<void*>(GetProcAddress(pdh, name)); };
  const auto openQuery = reinterpret_cast<OpenQueryFn>(find("PdhOpenQueryW"));
  auto addCounter = reinterpret_cast<AddCounterFn>(find("PdhAddEnglishCounterW"));
  if (!addCounter) addCounter = reinterpret_cast<AddCounterFn>(find("PdhAddCounterW"));
  const auto collect = reinterpret_cast<CollectFn>(find("PdhCollectQueryData"));
  const auto formatted = reinterpret_cast<FormattedFn>(find("PdhGetFormattedCounterValue"));
  const auto closeQuery = reinterpret_cast<CloseFn>(find("PdhCloseQuery"));

  int64_t usage = -1;
  PDH_HQUERY query = nullptr;
  if (openQuery && addCounter && collect && formatted && closeQuery && openQuery(nullptr, 0, &query) == ERROR_SUCCESS) {
    wchar_t path[128];
    std::swprintf(path, 128, L"\\GPU Adapter Memory(luid_0x%.8x_0x%.8x_phys_0)\\Dedicated Usage", adapter.luidHigh,
                  adapter.luidLow);
    PDH_HCOUNTER counter = nullptr;
    PDH_FMT_COUNTERVALUE value{};
    if (addCounter(query, path, 0, &counter) == ERROR_SUCCESS && collect(query) == ERROR_SUCCESS &&
        formatted(counter, PDH_FMT_LARGE, nullptr, &value) == ERROR_SUCCESS && value.CStatus == ERROR_SUCCESS &&
        value.largeValue >= 0) {
      usage = value.largeValue;
    }
    closeQuery(query);
  }
  FreeLibrary(pdh);
  return usage;
}

std::string RegistryText(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[256];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) return {};
  return WideToUtf8(std::wstring_view(buffer, wcsnlen(buffer, bytes / sizeof(wchar_t))));
}

}  // namespace

MachineFacts MeasureMachineFacts() {
  MachineFacts facts;
  MeasureMemory(facts);
  ListAdapters(facts);
  const int best = MostDedicatedAdapter(facts.adapters);
  if (best >= 0) facts.dedicatedUsageBytes = DedicatedUsage(facts.adapters[best]);
  facts.cpuName =
      Trim(RegistryText(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString"));
  const wchar_t* version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  facts.windowsBuild = Trim(RegistryText(version, L"CurrentBuild") + " " + RegistryText(version, L"DisplayVersion"));
  return facts;
}
