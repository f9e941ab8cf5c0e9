// SPDX-License-Identifier: MIT
// Finds and loads the native zolt library and declares its eight functions.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const koffi = require('koffi');

// The file each platform's folder under native/ holds, and the system's names.
const fileNames = {
    win32: { packaged: 'zolt.dll', system: ['zolt.dll'] },
    darwin: { packaged: 'libzolt.dylib', system: ['libzolt.1.dylib', 'libzolt.dylib'] },
};
const posixNames = { packaged: 'libzolt.so', system: ['libzolt.so.1', 'libzolt.so'] };

function candidates() {
    const names = fileNames[process.platform] || posixNames;
    const packaged = path.join(__dirname, '..', 'native', `${process.platform}-${process.arch}`,
                               names.packaged);
    return (fs.existsSync(packaged) ? [packaged] : []).concat(names.system);
}

// koffi's named types belong to the process: the handle's is made once, not
// once per file tried, or a second attempt would find the name taken.
let handleType = null;

// The functions are __stdcall on 32-bit Windows; koffi ignores it elsewhere.
function declare(library) {
    handleType ??= koffi.pointer('ZoltHandle', koffi.opaque());
    const handle = handleType;
    const fn = (name, ...params) => library.func('__stdcall', name, 'uint32', params);
    return {
        scan: fn('ZOLT_ScanInterface', koffi.out(koffi.pointer('uint32'))),
        open: fn('ZOLT_OpenInterface', 'uint32', koffi.out(koffi.pointer(handle))),
        close: fn('ZOLT_CloseInterface', handle),
        lineReset: fn('ZOLT_LineReset', handle),
        standby: fn('ZOLT_Standby', handle, 'uint32'),
        getAllData: fn('ZOLT_GetAllData', handle, 'uint32', 'void *', 'uint32'),
        getData: fn('ZOLT_GetData', handle, 'uint32', 'void *', 'uint32'),
        putData: fn('ZOLT_PutData', handle, 'uint32', 'const void *'),
    };
}

// A file that loads but lacks one of the functions is let go again.
function open(file) {
    const library = koffi.load(file);
    try {
        return { path: file, fn: declare(library) };
    } catch (error) {
        library.unload();
        throw error;
    }
}

let loaded = null;

// With a path, exactly that file; without one, the file ZOLT_LIBRARY names,
// else the one the package carries for this platform, else the system's.
// A file refused leaves nothing behind: the next call may name another.
function load(file) {
    const wanted = file ?? process.env.ZOLT_LIBRARY;
    if (loaded) {
        if (wanted !== undefined && path.resolve(wanted) !== path.resolve(loaded.path))
            throw new Error(`zolt is already loaded from ${loaded.path}`);
        return loaded;
    }
    const errors = [];
    for (const candidate of wanted !== undefined ? [wanted] : candidates()) {
        try {
            loaded = open(candidate);
            return loaded;
        } catch (error) {
            errors.push(`${candidate}: ${error.message}`);
        }
    }
    const error = new Error(`zolt: no native library found (${errors.join('; ')})`);
    error.code = 'ZOLT_NO_LIBRARY';
    throw error;
}

module.exports = { load, candidates };
