#!/bin/sh
# The board's archiving batch file: packs the listing in the download directory into its
# archive, FILELIST.ARC, with zip when the machine has it and tar otherwise.
cd "${TOVASK_DRIVE_C:-.}/bbs/download" || exit 1
rm -f FILELIST.ARC
if command -v zip >/dev/null 2>&1; then
  zip -q FILELIST.ARC FILELIST.LST
else
  tar -cf FILELIST.ARC FILELIST.LST
fi
echo "Packed FILELIST.LST into FILELIST.ARC"
