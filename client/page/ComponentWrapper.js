@@STYLE@@
var Profile = Vue.extend({
template : `@@APP@@`,
@@DATA@@
@@MOUNTED@@
@@METHODS@@
})
var me = new Profile().$mount("#app");
