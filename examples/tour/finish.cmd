@echo off
rem The Setup program of the tour: runs in the destination after a clean installation.
echo The Setup program of the tour ran.> setup-ran.txt
