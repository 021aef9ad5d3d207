#pragma once

// The key layout that both sides use, relative to HKEY_CURRENT_USER: a
// server's registration writes these keys and a host's loader reads them.

#include <QString>

#include "platform/com/guid.h"

namespace quillet::registry {

// Software\Classes\CLSID\{clsid}: the class, with its InprocServer32,
// ProgID and TypeLib subkeys.
QString classKey(const com::CLSID& clsid);
QString inprocServerKey(const com::CLSID& clsid);
// Software\Classes\<ProgID>, whose CLSID subkey names the class.
QString progIdKey(const QString& progId);
QString progIdClsidKey(const QString& progId);
// Software\Classes\TypeLib\{libid} and Software\Classes\Interface\{iid}.
QString typeLibKey(const com::GUID& libid);
QString interfaceKey(const com::IID& iid);
// Software\Microsoft\Office\Excel\Addins: one subkey per add-in ProgID, with
// FriendlyName, Description and LoadBehavior.
QString addInsKey();
QString addInKey(const QString& progId);
// Software\Quillet\Calc\Command Bars\<bar>: the Calc host's kept buttons
// of that bar, one subkey per button ("1", "2"… in bar order) with Caption,
// Tag, Parameter, OnAction (text) and Style (dword).
QString calcCommandBarKey(const QString& bar);
// Software\VB and VBA Program Settings\<app>\<section>: the settings store.
QString settingsKey(const QString& app, const QString& section);

} // namespace quillet::registry
