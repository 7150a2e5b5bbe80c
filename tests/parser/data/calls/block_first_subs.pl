try { $dbh->ping; 1 } or warn "no ping";
try { 1 } if $ready;
try { local $SIG{__WARN__} = sub {}; $sth->finish } if ($sth and !try { !$sth->FETCH('Active') });
try { $sth->execute; 1 } catch { warn "bad: $_"; 0 } or next;
try { work() } catch { warn $_ } finally { done() } unless $skip;
WHEN_TRUE { 1 } OTHERWISE { fail() };
return BOOL { 0 } DEFAULT { if (ref $e) { 1 } 2 };
