goto &handler;
goto LABEL;
goto $target;
