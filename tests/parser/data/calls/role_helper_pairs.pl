with Plugin settings => (merge => 1);
with ListAttr fields => (uniq => 1);
with ListAttr options => (append => 1), 'Role::Other';
