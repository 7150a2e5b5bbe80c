BEGIN: foo();
return: bar();
BEGIN { }
BEGIN;
