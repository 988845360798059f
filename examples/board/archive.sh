#!/bin/sh
# The board's archiving batch file: packs the listing in the download directory into its
# archive, FILELIST.ARC, with zip when the machine has it and tar otherwise. When the archiver
# fails it says so and exits with the archiver's status, and the run stops on the missing
# archive.
cd "${TOVASK_DRIVE_C:-.}/bbs/download" || exit 1
rm -f FILELIST.ARC
if command -v zip >/dev/null 2>&1; then
  archiver=zip
  zip -q FILELIST.ARC FILELIST.LST
else
  archiver=tar
  tar -cf FILELIST.ARC FILELIST.LST
fi
status=$?
if [ "$status" -ne 0 ]; then
  rm -f FILELIST.ARC  # what a failed archiver leaves is no archive
  echo "archive.sh: $archiver could not pack FILELIST.LST into FILELIST.ARC (status $status)" >&2
  exit "$status"
fi
echo "Packed FILELIST.LST into FILELIST.ARC"
