@@ITEM
@@STYLE@@
var Profile = Vue.extend({
template : `@@APP@@`,
@@DATA@@
@@MOUNTED@@
@@METHODS@@
})
new Profile().$mount("#app");
var me = this;
@@END
